/* How long a window's GUI thread goes without answering, from a mouse click on:
 *
 *   window_answer WINDOW X Y SECONDS
 *
 * presses and releases the left button at X,Y (the screen's coordinates) through XTest, from this
 * client, then pings WINDOW every 2 ms for SECONDS the way a window manager asks whether a program
 * still answers (a _NET_WM_PING client message, which the toolkit answers from its GUI thread's
 * event loop, on the root window). Prints
 *
 *   longest_unanswered_ms=… pings=… answered=…
 *
 * where the longest time a ping went unanswered is measured from the button's release for the
 * first ping and from its own sending for each later one, with the monotonic clock. A ping still
 * unanswered a further 10 s after the last was sent counts up to then, and the program ends with 1.
 * The click's release is queued to the window before the first ping, so a click handler that holds
 * the GUI thread holds every answer behind it. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kPeriodMs = 2, kGraceMs = 10000 };

static double NowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Whether the window takes part in the ping protocol at all: otherwise no answer would ever come,
 * and a freeze could not be told from a program that never answers. */
static int AnswersPings(Display* display, Window window, Atom ping) {
    Atom* protocols = NULL;
    int count = 0;
    int found = 0;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            found |= protocols[i] == ping;
        XFree(protocols);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: window_answer WINDOW X Y SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "window_answer: cannot open the display\n");
        return 1;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    if (!AnswersPings(display, window, ping)) {
        printf("FAIL: the window does not take part in _NET_WM_PING\n");
        return 1;
    }
    /* The answer is sent to the root window for clients that watch its structure. */
    XSelectInput(display, root, StructureNotifyMask);

    const int pings = (int)(atof(argv[4]) * 1000 / kPeriodMs);
    double* sent = calloc((size_t)pings, sizeof *sent);
    char* answered = calloc((size_t)pings, 1);
    if (!sent || !answered)
        return 1;

    XTestFakeMotionEvent(display, -1, atoi(argv[2]), atoi(argv[3]), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    struct timespec held = {0, 30 * 1000 * 1000};
    nanosleep(&held, NULL);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    const double released = NowMs();

    int next = 0, answers = 0;
    double longest = 0;
    while (answers < pings) {
        const double now = NowMs();
        if (next < pings && now >= released + next * kPeriodMs) {
            XEvent event = {0};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long)ping;
            event.xclient.data.l[1] = next; /* the time stamp's place: echoed back unchanged */
            event.xclient.data.l[2] = (long)window;
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            sent[next] = next == 0 ? released : now;
            ++next;
            continue;
        }
        if (next == pings && now > sent[pings - 1] + kGraceMs)
            break;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ClientMessage || event.xclient.message_type != protocols ||
                (Atom)event.xclient.data.l[0] != ping)
                continue;
            const long n = event.xclient.data.l[1];
            if (n < 0 || n >= next || answered[n])
                continue;
            answered[n] = 1;
            ++answers;
            if (NowMs() - sent[n] > longest)
                longest = NowMs() - sent[n];
        }
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 1);
    }
    const double end = NowMs();
    for (int n = 0; n < pings; ++n)
        if (!answered[n] && end - sent[n] > longest)
            longest = end - sent[n];
    printf("longest_unanswered_ms=%.1f pings=%d answered=%d\n", longest, pings, answers);
    XCloseDisplay(display);
    return answers == pings ? 0 : 1;
}
