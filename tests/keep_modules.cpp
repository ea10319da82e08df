// Linked into the sanitized build only: keeps every shared object loaded
// until the process ends, so that the leak report at exit can still name
// the library (the GL driver) that each allocation came from.
extern "C" int dlclose(void*) { return 0; }
