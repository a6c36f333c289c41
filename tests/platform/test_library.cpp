// A shared library for the library tests: one export.
extern "C" int tlvTestAnswer() {
    return 42;
}
