/*
 * The signal state of the processes the server starts: reset before every exec, in the
 * application's own children and in those the X server core starts (the keymap compiler),
 * whose exec calls the program's link routes through here.
 */
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include "darwinChild.h"

void
DarwinResetChildSignals(void)
{
    struct sigaction dfl;
    sigset_t none;
    int sig;

    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (sig = 1; sig < NSIG; sig++) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        sigaction(sig, &dfl, NULL);     /* the C library's own signals refuse: harmless */
    }
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
}

/*
 * The core starts its children with execl after fork (and after restoring the server thread's
 * mask in the child). The program is linked with --wrap=execl, so those calls arrive here.
 */
int
__wrap_execl(const char *path, const char *arg, ...)
{
    const char *argv[64];
    va_list ap;
    size_t n = 0;

    argv[n++] = arg;
    va_start(ap, arg);
    while (argv[n - 1] && n < sizeof argv / sizeof argv[0])
        argv[n++] = va_arg(ap, const char *);
    va_end(ap);
    argv[n - 1] = NULL;         /* the list ends with NULL; an overlong one is cut */
    DarwinResetChildSignals();
    return execv(path, (char *const *) argv);
}
