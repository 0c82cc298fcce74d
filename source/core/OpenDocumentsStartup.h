// How the running program receives documents and URLs: from its own command line (files and
// URLs after the options, as the desktop entry's "%U" gives them), from other programs through
// org.freedesktop.Application on the session bus name "com.pelbrook.Tamarack", and from the
// "Open…" and "Open Recent" items of the application menu. A copy started with documents while
// another copy owns the bus name hands them to that copy and ends.
#pragma once

#include <QStringList>

class OpenDocuments;
class XServer;

namespace OpenDocumentsStartup {

// Takes the arguments that name documents or URLs out of the command line (the X server does
// not know them), keeping the options and their values.
QStringList takeDocumentArguments(int *argc, char **argv);

// With documents and another copy owning the bus name: hands the documents (as absolute paths
// or URLs) to it; true when it took them and this copy should end.
bool handOverToRunningCopy(const QStringList &documents);

// Makes the program's opener: the bus name and its object, the menu items, and the documents
// of the command line (opened once the X server has started).
OpenDocuments *install(XServer *server, const QStringList &documents);

} // namespace OpenDocumentsStartup
