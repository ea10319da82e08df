// Benchmark reference: the disc on bare Xlib and GLX, no toolkit. A
// single-buffered RGB window, repainted on exposure, closed by WM_DELETE_WINDOW.
// The tests also take from it how any client ends on a given GL driver.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

#include "gl_disc.hpp"

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    const int attribs[] = {GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, GLX_DOUBLEBUFFER, False, None};
    int n = 0;
    GLXFBConfig* configs = glXChooseFBConfig(dpy, DefaultScreen(dpy), attribs, &n);
    if (!configs || n == 0) {
        std::fprintf(stderr, "no single-buffered RGB config\n");
        return 1;
    }
    XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, configs[0]);
    const Window root = RootWindow(dpy, vi->screen);
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    wa.event_mask = ExposureMask | StructureNotifyMask;
    const Window win = XCreateWindow(dpy, root, 0, 0, vemra::disc::kWindowSize, vemra::disc::kWindowSize, 0, vi->depth,
                                     InputOutput, vi->visual, CWColormap | CWEventMask, &wa);
    XStoreName(dpy, win, vemra::disc::kWindowTitle);
    Atom wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wm_delete, 1);
    GLXContext ctx = glXCreateNewContext(dpy, configs[0], GLX_RGBA_TYPE, nullptr, True);
    XMapWindow(dpy, win);
    glXMakeContextCurrent(dpy, win, win, ctx);
    reference_view();
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ConfigureNotify) glViewport(0, 0, ev.xconfigure.width, ev.xconfigure.height);
        if (ev.type == Expose && ev.xexpose.count == 0) reference_frame();
        if (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) break;
    }
    // Ends as freeglut ends: the context destroyed while still current, then
    // the window, then the display.
    glXDestroyContext(dpy, ctx);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    return 0;
}
