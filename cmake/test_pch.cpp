// The source of the target that builds the test programs' shared precompiled header; the header
// itself is all it compiles.
