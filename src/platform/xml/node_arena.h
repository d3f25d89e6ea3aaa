#pragma once

#include <cstddef>

struct _xmlDoc;

// Memory for the trees builders make. A built voucher is thousands of small nodes, attributes and
// texts; taken one by one from the heap, freeing them costs about as much as writing the whole text.
// A document made by newDocument() takes its nodes from one block of address space of its own, in
// the order they are made, and gives the whole block back at once when libxml2 frees the document
// (xmlFreeDoc still walks the tree, but each node's free is a compare).
//
// Anything else libxml2 allocates for that document (a value replaced later, a node made by libxml2
// itself, the dictionary, the ID table) comes from the heap as before, so the two kinds mix in one
// tree. Nodes of an arena document must not be moved into another document: copy them.
namespace noravik::xml::arena {

// A new empty document whose nodes allocate() takes from its own block, or a plain xmlNewDoc one
// when no block is free (every block in use, or the address space could not be reserved).
_xmlDoc* newDocument();

// `size` bytes for a node (element, attribute or text node) of `doc`: from the document's block
// when it has one and room is left, else from libxml2's allocator. Freed by xmlFree as usual (a
// no-op within the block); null when there is no memory.
void* allocateNode(_xmlDoc* doc, std::size_t size);
// The same for a text (a value), which libxml2 may grow with xmlRealloc.
void* allocateText(_xmlDoc* doc, std::size_t size);

// xmlFreeDoc, for any document. For one with a block, the parts of its tree that lie outside the
// block (values libxml2 replaced, nodes it made, namespace declarations) are freed by a walk that
// skips what the block holds, and the block goes back whole with the document.
void freeDocument(_xmlDoc* doc);

// Whether `doc` takes its nodes from a block of its own.
bool owns(const _xmlDoc* doc);

}  // namespace noravik::xml::arena
