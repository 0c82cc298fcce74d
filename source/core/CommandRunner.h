// Running a command line of the product's tools ("/bin/sh -c <line>") for a document, program
// or URL: the working folder is "workdir" or the home folder, standard input and output go to
// the null device, and the error output is read to its end. When it names one of the two
// failures the tools report ("(error 31)": no program opens the document; "No such file or
// directory": the program, document or bottle is missing) an alert says so, naming "doc".
// Arguments dictionary: "doc" (path), "workdir" (folder), "icon" (not drawn here). Main thread.
#pragma once

#include <QString>
#include <QVariantMap>

namespace CommandRunner {

void forkExecCommandWithArgs(const QString &commandLine, const QVariantMap &args);
inline void forkExecCommand(const QString &commandLine) { forkExecCommandWithArgs(commandLine, {}); }

// The alert's texts for a command's error output; empty message when it needs none.
struct FailureText
{
    QString message;
    QString informative;
};
FailureText failureTextForErrorOutput(const QString &errorOutput, const QString &doc);

} // namespace CommandRunner
