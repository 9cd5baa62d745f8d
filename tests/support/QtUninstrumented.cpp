// Qt is not built with the thread sanitizer. Painting a wide blended area
// (the style's group box, as in the About dialog) makes Qt's raster engine
// fill it on Qt's own thread pool and wait on a futex-based semaphore, which
// the sanitizer cannot see; it then reports the pool's allocations as races.
// The pool's threads run Qt's glib event dispatcher, whose allocations the
// sanitizer reports the same way. On X11 (the copy tests) Qt's xcb platform
// reads its connection on a thread of its own through libxcb, with the same
// effect, and Xlib's display lock is taken and released through hooks from
// the X libraries Qt loads on it. Calls from Qt's libraries, glib, libxcb and
// Xlib into the sanitizer's interceptors, and the X libraries' own mutexes,
// are ignored in this binary; the accesses of the program's own code are
// still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libQt6XcbQpa.so.6\n"
           "called_from_lib:libxcb.so.1\n"
           "called_from_lib:libX11.so.6\n"
           "mutex:libX\n";
}
#endif
