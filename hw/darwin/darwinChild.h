/*
 * The signal state of the processes the server starts. The server's threads block the
 * termination signals, the timer signal and broken pipes (the main thread reads the termination
 * signals itself), and a child inherits that mask and the ignored signals across exec: without
 * a reset a user's X clients would ignore SIGTERM and outlive the server.
 */
#ifndef DARWINCHILD_H
#define DARWINCHILD_H

#ifdef __cplusplus
extern "C" {
#endif

/* In a forked child before it executes a program: every signal unblocked and at its default
 * disposition. Async-signal-safe. */
void DarwinResetChildSignals(void);

#ifdef __cplusplus
}
#endif

#endif
