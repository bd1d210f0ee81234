/* Starts a program and prints the milliseconds from the start until it maps a top-level window,
 * then ends the program. Usage: time_to_map PROGRAM [ARGS...] */
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Map events are selected on the root window before the fork; the loop then drains the X queue and
   sleeps in turn until a window maps, the child exits or 20 seconds pass. Both times come from one
   monotonic clock, so 2 s and 500000000 ns read as 2500.0. */
static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: time_to_map PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "time_to_map: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    /* Makes the server process the selection before the fork, or a fast program's map could be
       missed. */
    XSync(display, False);

    const double start = Now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        /* Reached only when exec fails; _exit skips the stdio flushing and exit handlers inherited
           from the parent. */
        _exit(127);
    }
    double mapped = -1;
    const int fd = ConnectionNumber(display);
    while (mapped < 0 && Now() - start < 20000) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            /* Only direct children of the root count, and override-redirect windows such as menus
               and tooltips are skipped. */
            if (event.type == MapNotify && event.xmap.event == root &&
                !event.xmap.override_redirect) {
                mapped = Now();
                break;
            }
        }
        if (mapped >= 0)
            break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        /* Rebuilt each pass because select may modify it; 100 ms bounds how late an exited child
           is noticed. */
        struct timeval wait = {0, 100000};
        select(fd + 1, &fds, NULL, NULL, &wait);
        if (waitpid(child, NULL, WNOHANG) == child)
            break;
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    /* Still -1 after a timeout or an early exit. */
    if (mapped < 0) {
        fprintf(stderr, "time_to_map: no window was mapped\n");
        return 1;
    }
    printf("%.2f\n", mapped - start);
    return 0;
}
