// How the running program receives documents and URLs: from its own command line (files and
// URLs after the options, as the desktop entry's "%U" gives them), from other programs through
// org.freedesktop.Application on the session bus name "com.pelbrook.Tamarack", and from the
// "Open…" and "Open Recent" items of the application menu. A copy started while another copy
// of the user's runs in the session hands its documents to that copy, or activates it, and ends.
#pragma once

#include <QStringList>

#include <functional>

class OpenDocuments;
class XServer;

namespace OpenDocumentsStartup {

// Takes the arguments that name documents or URLs out of the command line (the X server does
// not know them), keeping the options and their values.
QStringList takeDocumentArguments(int *argc, char **argv);

// When another copy of the user's runs in this session: hands it the documents (as absolute
// paths or URLs), or activates it when there are none; true when it took them and this copy
// should end. Otherwise this copy becomes the one that runs.
bool handOverToRunningCopy(const QStringList &documents);

// Makes the program's opener: the bus name and its object, and the menu items. Opens wait
// behind the core's start-up gate where there is one, else for the X server's start.
struct StartupGate
{
    std::function<bool(std::function<void()>)> defer;
    std::function<void()> noteLaunchEvent;
};
OpenDocuments *install(XServer *server, const StartupGate &gate = {});

// Opens the documents of the command line as the platform's open-document event does, once
// will-finish-launching has run (so that they wait behind the start-up gate).
void openDocumentArguments(OpenDocuments *opener, const QStringList &documents);

} // namespace OpenDocumentsStartup
