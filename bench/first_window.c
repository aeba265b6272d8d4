/* Start to first window: starts a program on the X display of $DISPLAY and
 * tells how long it took, from the fork, until its first top-level window was
 * mapped and until something was first drawn into that window (the first
 * damage the DAMAGE extension reports for it), in milliseconds. Then ends the
 * program (SIGTERM, SIGKILL two seconds later). The same measure for any
 * program: bench/startup.py sets the program beside a hello-world window.
 *
 * Usage: first_window [--timeout MS] PROGRAM [ARGUMENT ...]
 * Prints "<mapped ms> <painted ms>"; ends with 1 when no window was drawn
 * within the timeout (default 20000 ms).
 */

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_WINDOWS 256

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Windows come and go while they are watched: their errors are expected. */
static int ignore_errors(Display *display, XErrorEvent *error)
{
    (void)display;
    (void)error;
    return 0;
}

static void end_program(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, NULL, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

int main(int argc, char **argv)
{
    int first = 1;
    double timeout = 20000;
    if (argc > 2 && strcmp(argv[1], "--timeout") == 0) {
        timeout = atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: %s [--timeout MS] PROGRAM [ARGUMENT ...]\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "first_window: no X display\n");
        return 2;
    }
    int damage_event = 0, damage_error = 0;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        fprintf(stderr, "first_window: the display has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double started = now_ms();
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        execvp(argv[first], argv + first);
        _exit(127);
    }

    /* Every new top-level window is watched for damage from its creation,
     * so that no drawing can come before the watch. */
    Window windows[MAX_WINDOWS];
    int count = 0;
    Window shown = 0;
    double mapped = -1, painted = -1;
    const int fd = ConnectionNumber(display);
    while (painted < 0) {
        const double left = timeout - (now_ms() - started);
        if (left <= 0)
            break;
        if (!XPending(display)) {
            struct pollfd ready = {fd, POLLIN, 0};
            if (poll(&ready, 1, (int)left + 1) < 0 && errno != EINTR)
                break;
            if (waitpid(pid, NULL, WNOHANG) == pid) {
                fprintf(stderr, "first_window: the program ended before it drew a window\n");
                return 1;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        const double at = now_ms() - started;
        if (event.type == CreateNotify && event.xcreatewindow.parent == root && count < MAX_WINDOWS
            && !event.xcreatewindow.override_redirect) {
            windows[count++] = event.xcreatewindow.window;
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == MapNotify && event.xmap.event == root && !shown && !event.xmap.override_redirect) {
            for (int i = 0; i < count; ++i) {
                if (windows[i] == event.xmap.window) {
                    shown = event.xmap.window;
                    mapped = at;
                }
            }
        } else if (event.type == damage_event + XDamageNotify) {
            const XDamageNotifyEvent *damage = (const XDamageNotifyEvent *)&event;
            if (shown && damage->drawable == shown)
                painted = at;
        }
    }
    end_program(pid);
    XCloseDisplay(display);
    if (painted < 0) {
        fprintf(stderr, "first_window: no window drawn within %.0f ms\n", timeout);
        return 1;
    }
    printf("%.2f %.2f\n", mapped, painted);
    return 0;
}
