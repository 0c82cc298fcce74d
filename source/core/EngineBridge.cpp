// Python's headers come first: Qt's "slots" macro clashes with a member name in them.
#pragma push_macro("slots")
#undef slots
#include <pybind11/pybind11.h>
#pragma pop_macro("slots")

#include "EngineBridge.h"

#include "TQBundle.h"
#include "TQLog.h"
#include "environment/Environment.h"
#include "defaults/UserDefaults.h"
#include "log/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace py = pybind11;

namespace tq {

struct EngineRef::Holder
{
    explicit Holder(PyObject *o) : obj(o) {}
    ~Holder()
    {
        if (obj && Py_IsInitialized()) {
            PyGILState_STATE state = PyGILState_Ensure();
            Py_DECREF(obj);
            PyGILState_Release(state);
        }
    }
    PyObject *obj;
};

namespace {

std::mutex g_rootMutex;
std::function<QString()> g_rootProvider;
bool g_initialized = false;
std::mutex g_initMutex;

// Interpreter lock held: a new reference to the object.
EngineRef wrap(PyObject *o)
{
    if (!o)
        return EngineRef();
    Py_INCREF(o);
    return EngineRef(std::make_shared<EngineRef::Holder>(o));
}

QString toQString(PyObject *o)
{
    // Names from the file system may carry undecodable bytes (surrogate escapes).
    PyObject *bytes = PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape");
    if (!bytes) {
        PyErr_Clear();
        bytes = PyUnicode_AsEncodedString(o, "utf-8", "replace");
        if (!bytes) {
            PyErr_Clear();
            return QString();
        }
    }
    QString s = QFile::decodeName(QByteArray(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return s;
}

py::object fromQString(const QString &s)
{
    QByteArray utf8 = s.toUtf8();
    PyObject *o = PyUnicode_DecodeUTF8(utf8.constData(), utf8.size(), "replace");
    if (!o)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

py::object toPython(const QVariant &v)
{
    if (!v.isValid())
        return py::none();
    if (v.typeId() == qMetaTypeId<EngineRef>()) {
        EngineRef ref = v.value<EngineRef>();
        if (!ref.holder())
            return py::none();
        return py::reinterpret_borrow<py::object>(ref.holder()->obj);
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        return py::bool_(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return py::int_(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return py::int_(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return py::float_(v.toDouble());
    case QMetaType::QString:
        return fromQString(v.toString());
    case QMetaType::QByteArray: {
        QByteArray b = v.toByteArray();
        return py::bytes(b.constData(), b.size());
    }
    case QMetaType::QStringList: {
        py::list l;
        for (const QString &s : v.toStringList())
            l.append(fromQString(s));
        return std::move(l);
    }
    case QMetaType::QVariantList: {
        py::list l;
        for (const QVariant &item : v.toList())
            l.append(toPython(item));
        return std::move(l);
    }
    case QMetaType::QVariantMap: {
        py::dict d;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            d[fromQString(it.key())] = toPython(it.value());
        return std::move(d);
    }
    default:
        return fromQString(v.toString());
    }
}

QVariant fromPython(PyObject *o)
{
    if (!o || o == Py_None)
        return QVariant();
    if (PyBool_Check(o))
        return QVariant(o == Py_True);
    if (PyLong_Check(o)) {
        int overflow = 0;
        long long value = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0 && !PyErr_Occurred())
            return QVariant(qlonglong(value));
        PyErr_Clear();
        return QVariant(PyLong_AsDouble(o));
    }
    if (PyFloat_Check(o))
        return QVariant(PyFloat_AsDouble(o));
    if (PyUnicode_Check(o))
        return QVariant(toQString(o));
    if (PyBytes_Check(o))
        return QVariant(QByteArray(PyBytes_AS_STRING(o), PyBytes_GET_SIZE(o)));
    if (PyList_Check(o) || PyTuple_Check(o)) {
        QVariantList list;
        Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
        PyObject **items = PySequence_Fast_ITEMS(o);
        for (Py_ssize_t i = 0; i < n; ++i)
            list.append(fromPython(items[i]));
        return list;
    }
    if (PyDict_CheckExact(o)) {
        QVariantMap map;
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        bool stringKeys = true;
        while (PyDict_Next(o, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                stringKeys = false;
                break;
            }
            map.insert(toQString(key), fromPython(value));
        }
        if (stringKeys)
            return map;
    }
    return QVariant::fromValue(wrap(o));
}

// The pending Python exception as text; clears it.
QString takeErrorText(py::error_already_set &e)
{
    QString text;
    try {
        text = QString::fromStdString(py::repr(e.value()).cast<std::string>());
    } catch (...) {
        text = QString::fromUtf8(e.what());
    }
    e.restore();
    PyErr_Clear();
    return text;
}

py::object walkKeyPath(py::object obj, const QString &keyPath)
{
    for (const QString &part : keyPath.split(QLatin1Char('.')))
        obj = obj.attr(part.toUtf8().constData());
    return obj;
}

// The bundle that holds the program: <bundle>/Contents/MacOS/<program>, else the program's folder.
QString mainBundlePath()
{
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                               : QDir::currentPath();
    QDir d(dir);
    if (d.dirName() == QLatin1String("MacOS")) {
        d.cdUp();
        if (d.dirName() == QLatin1String("Contents")) {
            d.cdUp();
            return d.absolutePath();
        }
    }
    return dir;
}

// Loads "<bundle>/Contents/PlugIns/<name>.bundle"; false with *error on failure.
bool loadPlugInFromBundle(const QString &bundle, const QString &name, QString *path,
                          QString *error)
{
    *path = QDir(bundle).filePath(QStringLiteral("Contents/PlugIns/") + name +
                                  QStringLiteral(".bundle"));
    std::unique_ptr<TQBundle> plugIn = TQBundle::bundleWithPath(*path);
    if (!plugIn) {
        *error = QStringLiteral("no readable plug-in bundle");
        return false;
    }
    QString executable = plugIn->executablePath();
    if (executable.isEmpty()) {
        *error = QStringLiteral("the bundle names no executable");
        return false;
    }
    QLibrary library(executable);
    if (!library.load()) {
        *error = library.errorString();
        return false;
    }
    return true;
}

void loadStringFixPlugIn(const QString &hostBundle)
{
    // Only the number NO switches it off: the string "NO" still loads it.
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    QVariant setting = defaults ? defaults->objectForKey(QStringLiteral("LoadBridgeStringFix"))
                                : QVariant();
    switch (setting.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        if (!setting.toBool())
            return;
        break;
    default:
        break;
    }
    const QString name = QStringLiteral("Bridge String Fix");
    QString path, error;
    if (!loadPlugInFromBundle(mainBundlePath(), name, &path, &error)
        && !loadPlugInFromBundle(hostBundle, name, &path, &error)) {
        TQSystemLog("Failed to load the bridge plug-in %s: %s\n", QFile::encodeName(path).constData(),
                    error.toUtf8().constData());
        return;
    }
    TQLog("Loaded the bridge plug-in %s\n", QFile::encodeName(path).constData());
}

std::mutex g_changeMutex;
EngineChangeHandler g_changeHandler;

// The sink of the engine's change notices (tqengine.observers.sink): hands every change that
// has been made to the installed handler. Never lets an exception back into the engine, whose
// setter would otherwise fail.
void engineChangeSink(py::object object, py::object key, py::object oldValue, py::object newValue,
                      py::object prior, py::object kind, py::object indexes)
{
    try {
        if (PyObject_IsTrue(prior.ptr()) != 0) {
            PyErr_Clear();
            return;
        }
        EngineChangeHandler handler;
        {
            std::lock_guard<std::mutex> lock(g_changeMutex);
            handler = g_changeHandler;
        }
        if (!handler)
            return;
        EngineChange change;
        change.key = fromPython(key.ptr()).toString();
        change.kind = fromPython(kind.ptr()).toInt();
        if (change.kind < 1 || change.kind > 4)
            change.kind = 1;
        for (const QVariant &index : fromPython(indexes.ptr()).toList())
            change.indexes.append(index.toInt());
        change.oldValue = fromPython(oldValue.ptr());
        change.newValue = fromPython(newValue.ptr());
        handler(wrap(object.ptr()), change);
    } catch (const std::exception &e) {
        PyErr_Clear();
        std::fprintf(stderr, "engine change notice: ignoring exception: %s\n", e.what());
    } catch (...) {
        PyErr_Clear();
    }
}

std::mutex g_delegateMutex;
EngineDelegateHandler g_delegateHandler;

// The sink of the engine's delegate calls (tqengine.observers.delegate_sink): the delegate it
// was given, the selector and the list of arguments, handed to the installed handler. Never
// lets an exception back into the engine.
void engineDelegateSink(py::object delegate, py::object selector, py::object args)
{
    try {
        if (delegate.is_none())
            return;
        EngineDelegateHandler handler;
        {
            std::lock_guard<std::mutex> lock(g_delegateMutex);
            handler = g_delegateHandler;
        }
        if (!handler)
            return;
        const QString name = fromPython(selector.ptr()).toString();
        QVariantList arguments;
        if (!args.is_none()) {
            for (py::handle item : args)
                arguments.append(fromPython(item.ptr()));
        }
        handler(wrap(delegate.ptr()), name, arguments);
    } catch (const std::exception &e) {
        PyErr_Clear();
        std::fprintf(stderr, "engine delegate call: ignoring exception: %s\n", e.what());
    } catch (...) {
        PyErr_Clear();
    }
}

// Interpreter lock held: makes the engine's observers module report changes to
// engineChangeSink and delegate calls to engineDelegateSink (an engine without that module
// reports nothing).
void installChangeSink()
{
    PyObject *observers = PyImport_ImportModule("tqengine.observers");
    if (!observers) {
        PyErr_Clear();
        return;
    }
    try {
        py::cpp_function sink(&engineChangeSink);
        if (PyObject_SetAttrString(observers, "sink", sink.ptr()) != 0)
            PyErr_Clear();
        py::cpp_function delegateSink(&engineDelegateSink);
        if (PyObject_SetAttrString(observers, "delegate_sink", delegateSink.ptr()) != 0)
            PyErr_Clear();
    } catch (py::error_already_set &e) {
        takeErrorText(e);
    }
    Py_DECREF(observers);
}

// Runs a script file in __main__; false when it could not be opened or raised.
bool runScript(const QString &path)
{
    QByteArray fsPath = QFile::encodeName(path);
    FILE *f = std::fopen(fsPath.constData(), "r");
    if (!f) {
        std::fprintf(stderr, "Cannot open the Python script %s\n", fsPath.constData());
        return false;
    }
    // closeit = 1: the interpreter closes the file after the run.
    return PyRun_SimpleFileExFlags(f, fsPath.constData(), 1, nullptr) == 0;
}

} // namespace

// --- EngineRef --------------------------------------------------------------------------------

bool EngineRef::isNull() const
{
    return !m || !m->obj || m->obj == Py_None;
}

const void *EngineRef::identity() const
{
    return m ? m->obj : nullptr;
}

QString EngineRef::pythonName(const QString &selector)
{
    QString name = selector;
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    return name;
}

QVariant EngineRef::call(const QString &selector, const QVariantList &args) const
{
    if (!m || !m->obj)
        throw EngineException(QStringLiteral("%1 sent to a null engine object").arg(selector));
    py::gil_scoped_acquire gil;
    try {
        py::object target = py::reinterpret_borrow<py::object>(m->obj);
        py::object method = target.attr(pythonName(selector).toUtf8().constData());
        py::tuple pyArgs(args.size());
        for (int i = 0; i < args.size(); ++i)
            pyArgs[i] = toPython(args.at(i));
        py::object result = method(*pyArgs);
        return fromPython(result.ptr());
    } catch (py::error_already_set &e) {
        throw EngineException(takeErrorText(e));
    }
}

QVariant EngineRef::valueForKey(const QString &key) const
{
    if (!m || !m->obj)
        throw EngineException(QStringLiteral("%1 read from a null engine object").arg(key));
    py::gil_scoped_acquire gil;
    try {
        py::object value = walkKeyPath(py::reinterpret_borrow<py::object>(m->obj), key);
        return fromPython(value.ptr());
    } catch (py::error_already_set &e) {
        throw EngineException(takeErrorText(e));
    }
}

void EngineRef::setValueForKey(const QVariant &value, const QString &key) const
{
    if (!m || !m->obj)
        throw EngineException(QStringLiteral("%1 set on a null engine object").arg(key));
    py::gil_scoped_acquire gil;
    try {
        py::object target = py::reinterpret_borrow<py::object>(m->obj);
        QString last = key;
        int dot = key.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            target = walkKeyPath(target, key.left(dot));
            last = key.mid(dot + 1);
        }
        py::setattr(target, last.toUtf8().constData(), toPython(value));
    } catch (py::error_already_set &e) {
        throw EngineException(takeErrorText(e));
    }
}

QVariant EngineRef::objectForKey(const QString &key) const
{
    if (!m || !m->obj)
        throw EngineException(QStringLiteral("%1 looked up in a null engine object").arg(key));
    py::gil_scoped_acquire gil;
    try {
        py::object target = py::reinterpret_borrow<py::object>(m->obj);
        py::object value = target[fromQString(key)];
        return fromPython(value.ptr());
    } catch (py::error_already_set &e) {
        throw EngineException(takeErrorText(e));
    }
}

QString EngineRef::description() const
{
    if (!m || !m->obj)
        return QString();
    py::gil_scoped_acquire gil;
    PyObject *text = PyObject_Str(m->obj);
    if (!text) {
        PyErr_Clear();
        return QString();
    }
    QString s = toQString(text);
    Py_DECREF(text);
    return s;
}

// --- Start-up ---------------------------------------------------------------------------------

void setTamarackRootProvider(std::function<QString()> provider)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_rootProvider = std::move(provider);
}

QString tamarackRootForEngine()
{
    std::function<QString()> provider;
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        provider = g_rootProvider;
    }
    return provider ? provider() : QString();
}

void setEngineChangeHandler(EngineChangeHandler handler)
{
    std::lock_guard<std::mutex> lock(g_changeMutex);
    g_changeHandler = std::move(handler);
}

void setEngineDelegateHandler(EngineDelegateHandler handler)
{
    std::lock_guard<std::mutex> lock(g_delegateMutex);
    g_delegateHandler = std::move(handler);
}

EngineRef newEngineDelegateHandle()
{
    if (!isPythonInitialized())
        return EngineRef();
    py::gil_scoped_acquire gil;
    PyObject *handle = PyObject_CallNoArgs(reinterpret_cast<PyObject *>(&PyBaseObject_Type));
    if (!handle) {
        PyErr_Clear();
        return EngineRef();
    }
    EngineRef ref = wrap(handle);
    Py_DECREF(handle);
    return ref;
}

bool isPythonInitialized()
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    return g_initialized;
}

EngineRef lookUpEngineClass(const QString &name)
{
    if (!isPythonInitialized())
        return EngineRef();
    py::gil_scoped_acquire gil;
    PyObject *main = PyImport_AddModule("__main__"); // borrowed
    if (!main) {
        PyErr_Clear();
        return EngineRef();
    }
    PyObject *cls = PyObject_GetAttrString(main, name.toUtf8().constData());
    if (!cls) {
        PyErr_Clear();
        return EngineRef();
    }
    EngineRef ref = wrap(cls);
    Py_DECREF(cls);
    if (ref.isNull())
        return EngineRef();
    return ref;
}

// The steps:
//  1. The product root from the root provider; the host bundle is the root without its last
//     three components (<bundle>/Contents/SharedSupport/Tamarack).
//  2. PYTHONPATH = <host>/Contents/Resources/Python:<root>/lib/python (overwritten); the
//     interpreter's other environment switches are removed. Children inherit both.
//  3. The interpreter starts without the user's site folder and without signal handlers, under
//     the program name "/usr/bin/python3", with this thread holding the interpreter lock.
//  4. The base script is the host's resource "libtqsetupbase.py"; a script given as a bare file
//     name is the host's resource of that name, an absolute path is used as it is.
//  5. The argument vector is the script's path alone; the module search path is not changed.
//  6. tqutils is imported and its TQ_ROOT set to the root.
//  7. The base script runs, and when it succeeds the named script.
//  8. The interpreter lock is released (also on failure), so that afterwards no thread holds it.
//  9. A failed script is reported with its full path.
// 10. The bridge's string-fix plug-in is loaded unless "LoadBridgeStringFix" is the number NO.
void InitializePython(const QString &script)
{
    {
        std::lock_guard<std::mutex> lock(g_initMutex);
        if (g_initialized || Py_IsInitialized())
            throw InternalInconsistencyException(
                QStringLiteral("The Python interpreter has already been initialized."));
    }
    const QString root = QDir::cleanPath(tamarackRootForEngine());
    if (root.isEmpty() || root == QLatin1String("."))
        throw InternalInconsistencyException(
            QStringLiteral("Failed to determine the Tamarack root for Python."));
    QDir hostDir(root);
    for (int i = 0; i < 3; ++i)
        hostDir.cdUp();
    const QString host = hostDir.absolutePath();
    const QString resources = QDir(host).filePath(QStringLiteral("Contents/Resources"));

    QByteArray pythonPath = QFile::encodeName(QDir(resources).filePath(QStringLiteral("Python")))
                            + ':' + QFile::encodeName(QDir(root).filePath(QStringLiteral("lib/python")));
    TQEnvSet("PYTHONPATH", pythonPath.constData());
    for (const char *name : {"PYTHONEXECUTABLE", "PYTHONHOME", "PYTHONINSPECT", "PYTHONSTARTUP",
                             "PYTHONUSERBASE"})
        TQEnvUnset(name);

    const QString basePath = QDir(resources).filePath(QStringLiteral("libtqsetupbase.py"));
    const QString scriptPath = QFileInfo(script).isAbsolute() ? script
                                                              : QDir(resources).filePath(script);

    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.user_site_directory = 0;
    config.install_signal_handlers = 0;
    config.parse_argv = 0;
    config.safe_path = 1;
    PyConfig_SetBytesString(&config, &config.program_name, "/usr/bin/python3");
    QByteArray argv0 = QFile::encodeName(scriptPath);
    char *argv[] = {argv0.data()};
    PyConfig_SetBytesArgv(&config, 1, argv);
    PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status))
        throw InternalInconsistencyException(
            QStringLiteral("Failed to start the Python interpreter: %1")
                .arg(QString::fromUtf8(status.err_msg ? status.err_msg : "unknown error")));
    {
        std::lock_guard<std::mutex> lock(g_initMutex);
        g_initialized = true;
    }
    PyGILState_STATE gil = PyGILState_Ensure();
    auto releaseLock = [gil]() {
        PyGILState_Release(gil);
        // Right after start-up this thread already held the lock: give it up for good.
        if (gil == PyGILState_LOCKED)
            PyEval_SaveThread();
    };

    PyObject *tqutils = PyImport_ImportModule("tqutils");
    if (!tqutils) {
        PyErr_Print();
        releaseLock();
        throw InternalInconsistencyException(QStringLiteral(
            "Failed to import tqutils module into Python.  See console for errors."));
    }
    QByteArray rootBytes = QFile::encodeName(root);
    PyObject *rootString = PyUnicode_DecodeFSDefaultAndSize(rootBytes.constData(), rootBytes.size());
    if (!rootString) {
        PyErr_Print();
        Py_DECREF(tqutils);
        releaseLock();
        throw InternalInconsistencyException(QStringLiteral(
            "Failed to create Python string for Tamarack root.  See console for errors."));
    }
    if (PyObject_SetAttrString(tqutils, "TQ_ROOT", rootString) != 0) {
        PyErr_Print();
        Py_DECREF(rootString);
        Py_DECREF(tqutils);
        releaseLock();
        throw InternalInconsistencyException(
            QStringLiteral("Failed to set tqutils.TQ_ROOT.  See console for errors."));
    }
    Py_DECREF(rootString);
    Py_DECREF(tqutils);

    QString failed;
    if (!runScript(basePath))
        failed = basePath;
    else if (!runScript(scriptPath))
        failed = scriptPath;
    if (failed.isEmpty())
        installChangeSink();
    releaseLock();
    if (!failed.isEmpty())
        throw InternalInconsistencyException(
            QStringLiteral("Failed to run Python script '%1'.  See console for errors.").arg(failed));

    loadStringFixPlugIn(host);
}

} // namespace tq
