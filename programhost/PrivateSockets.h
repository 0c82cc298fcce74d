// Listening sockets of Program Host that only this user's processes reach: each lives in a
// fresh folder (0700) inside the user's private folder for the helpers' sockets, and every
// accepted connection is checked to come from a process of this user.
#pragma once

#include <QString>

#include <sys/types.h>

namespace privatesockets {

struct Listener {
    int fd = -1;
    QString folder; // the fresh folder holding the socket
    QString path;   // the socket's file
};

// The stage that failed and its errno, for the caller's own messages.
enum class Failure { None, Folder, Bind, Listen };

// Makes "<private folder>/<prefix>.XXXXXX/socket", bound and listening with that backlog; the
// socket is close-on-exec and, when nonBlocking, non-blocking. fd is -1 on failure.
Listener listenInPrivateFolder(const char *prefix, int backlog, bool nonBlocking, Failure *failure, int *error);
// Removes the socket's file and its folder (made by listenInPrivateFolder).
void removeSocketFiles(const Listener &listener);
// Removes them when the process ends through exit() as well, which a Wine running inside the
// process does when its program ends, skipping the helper's own clean-up.
void removeSocketFilesAtExit(const Listener &listener);

bool peerIsThisUser(int fd);
// Reads up to size bytes, retrying interrupted reads, until size or the end; the count read,
// with *error set to the errno of a failed read (0 otherwise).
ssize_t readFully(int fd, char *buffer, size_t size, int *error);

} // namespace privatesockets
