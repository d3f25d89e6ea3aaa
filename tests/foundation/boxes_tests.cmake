# The message, input and busy boxes are driven offscreen with Qt Test.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(foundation_tests PRIVATE Qt6::Test)
