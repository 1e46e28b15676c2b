// SPDX-License-Identifier: MIT
// Panels: loading them from the resource file, their windows, and the public
// operations on panels and controls.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"

namespace toolkit::detail {

int dispatchDepth();  // events.cpp: callbacks running now

namespace {

struct Bound {
    CtrlCallbackPtr control = nullptr;
    PanelCallbackPtr panel = nullptr;
};
std::map<std::string, Bound>& callbackTable()
{
    static std::map<std::string, Bound> table;
    return table;
}

struct Requirement {
    int id;
    QString name;
    int kinds;
};
std::map<int, std::vector<Requirement>>& requirementTable()
{
    static std::map<int, std::vector<Requirement>> table;  // by panel id
    return table;
}

// The resource format this toolkit reads: the tag every resource file carries in its
// "format" member (whatever program it serves; existing files keep it) and its version.
constexpr const char* kFormatTag = "qdiopanel-uir";
constexpr int kFormatVersion = 1;

std::map<int, std::unique_ptr<Panel>>& panels()
{
    static std::map<int, std::unique_ptr<Panel>> all;
    return all;
}
int nextHandle = 1;
std::string lastError;

int fail(int code, const QString& text)
{
    lastError = text.toStdString();
    std::fprintf(stderr, "%s\n", lastError.c_str());
    return code;
}

// The window flags of a panel. A child panel is a dialog owned by its parent's window
// (transient for it): the window manager keeps it above its parent, and it has no
// minimise or maximise of its own, since a child minimised away would leave its
// parent dimmed with nothing on screen to undim it. A fixed window has no maximise.
Qt::WindowFlags windowFlagsOf(bool child, int windowStyle)
{
    Qt::WindowFlags flags = (child ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (child) return flags;
    flags |= Qt::WindowMinimizeButtonHint;
    if (windowStyle != VAL_FIXED_WINDOW) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// The window a dimmed panel hands the user to: its newest visible child that takes
// input, or that child's own, followed down. Null when it has none.
QWidget* activeChildWindow(int handle)
{
    QWidget* found = nullptr;
    for (int candidate : panelHandles()) {
        const Panel* child = findPanel(candidate);
        if (child == nullptr || child->parent != handle || child->window == nullptr || !child->window->isVisible())
            continue;
        found = child->dimmed ? activeChildWindow(candidate) : child->window.data();
        if (found == nullptr) found = child->window;
    }
    return found;
}

// The window manager's close becomes the panel's close command (see windowCloseRequested).
// A dimmed panel that the user activates (a click on it, the task bar) gives the
// focus to the child it waits for, so that child never ends up buried under it.
class PanelWindow : public QWidget {
public:
    PanelWindow(int handle, QWidget* parent)
        : QWidget(parent, windowFlagsOf(parent != nullptr, VAL_SIZABLE_WINDOW)), handle_(handle)
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        windowCloseRequested(handle_);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate) raiseActiveChild();
        return QWidget::event(event);
    }
    // Keys that no control took: Esc closes a child panel as its close command does;
    // Enter runs the panel's default command (a command with the focus runs itself; a
    // text field, a list or a number keeps its Enter).
    void keyPressEvent(QKeyEvent* event) override
    {
        const Panel* panel = findPanel(handle_);
        if (panel == nullptr || panel->dimmed) return QWidget::keyPressEvent(event);
        const int key = event->key();
        if (key == Qt::Key_Escape && panel->parent != 0) {
            windowCloseRequested(handle_);
            return;
        }
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return QWidget::keyPressEvent(event);
        if (panel->defaultControl != 0) runCommandOf(handle_, panel->defaultControl);
    }

private:
    void raiseActiveChild()
    {
        const Panel* panel = findPanel(handle_);
        if (panel == nullptr || !panel->dimmed) return;
        if (QWidget* child = activeChildWindow(handle_)) {
            child->raise();
            child->activateWindow();
        }
    }

    int handle_;
};

// Every left press in a panel's window is one left click on the panel, whatever
// control it lands on: watched where the window system hands it to the window,
// before a control takes it, lets it through, or passes it on to its parent (which
// would report it a second time).
class LeftClickWatcher : public QObject {
public:
    LeftClickWatcher(int handle, QObject* parent) : QObject(parent), handle_(handle) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const Panel* panel = findPanel(handle_);
        if (mouse->button() != Qt::LeftButton || panel == nullptr || panel->dimmed) return false;
        const QPoint at = panel->surface->mapFrom(panel->window.data(), mouse->position().toPoint());
        if (panel->surface->rect().contains(at)) raiseLeftClick(handle_, at.x(), at.y());
        return false;
    }

private:
    int handle_;
};

// A sizable panel's controls follow its size as their anchors say.
class SurfaceResizeWatcher : public QObject {
public:
    SurfaceResizeWatcher(int handle, QObject* parent) : QObject(parent), handle_(handle) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Resize) return false;
        Panel* panel = findPanel(handle_);
        if (panel == nullptr) return false;
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        for (auto& entry : panel->controls) followPanelSize(entry.second, panel->placedSize, size);
        return false;
    }

private:
    int handle_;
};

QString resolveFile(const char* file)
{
    QString name = QString::fromUtf8(file);
    if (QFileInfo(name).isAbsolute()) return name;
    const QDir programDir(QCoreApplication::applicationDirPath());
    if (QFileInfo::exists(programDir.filePath(name))) return programDir.filePath(name);
    const std::string& folder = programResourceFolder();
    if (folder.empty()) return QString();
    const QString installed = QDir(programDir.filePath(QString::fromStdString(folder))).filePath(name);
    return QFileInfo::exists(installed) ? installed : QString();
}

// A program loads each of its panels from the same file: its text is parsed once and
// kept with the panels found in it, and parsed again only when the text changed.
struct ParsedResource {
    QByteArray text;
    QJsonArray panels;
};

std::map<QString, ParsedResource>& parsedResources()
{
    static std::map<QString, ParsedResource> parsed;
    return parsed;
}

bool parseResource(const QString& path, const QByteArray& text, QJsonArray& panelList, QString& error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (document.isNull()) {
        error = QString("%1: not valid JSON at offset %2: %3")
                    .arg(path)
                    .arg(parseError.offset)
                    .arg(parseError.errorString());
        return false;
    }
    if (document.object().value("format").toString() != QLatin1String(kFormatTag)) {
        error = QString("%1: not a panel resource file").arg(path);
        return false;
    }
    const QJsonValue version = document.object().value("version");
    if (version.toInt(-1) != kFormatVersion) {
        error = QString("%1: format version %2 is not known (this program reads version %3)")
                    .arg(path, version.isUndefined() ? QString("(none)") : version.toVariant().toString())
                    .arg(kFormatVersion);
        return false;
    }
    panelList = document.object().value("panels").toArray();
    return true;
}

bool readResource(const QString& path, QJsonArray& panelList, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QString("%1: cannot be read").arg(path);
        return false;
    }
    const QByteArray text = file.readAll();
    const auto kept = parsedResources().find(path);
    if (kept != parsedResources().end() && kept->second.text == text) {
        panelList = kept->second.panels;
        return true;
    }
    if (!parseResource(path, text, panelList, error)) return false;
    parsedResources()[path] = ParsedResource{text, panelList};
    return true;
}

// Every control the code uses is there with a kind it can handle.
int checkRequirements(const Panel& panel, const QString& where)
{
    const auto required = requirementTable().find(panel.id);
    if (required == requirementTable().end()) return 0;
    for (const Requirement& row : required->second) {
        const auto found = panel.controls.find(row.id);
        if (found == panel.controls.end()) {
            return fail(TOOLKIT_ERR_FILE,
                        QString("%1: control %2 (id %3) is missing").arg(where, row.name).arg(row.id));
        }
        if ((kindBit(found->second.kind) & row.kinds) == 0) {
            return fail(TOOLKIT_ERR_FILE, QString("%1: control %2 (id %3) is a %4, the program needs a %5")
                                              .arg(where, row.name)
                                              .arg(row.id)
                                              .arg(kindName(found->second.kind), kindNames(row.kinds)));
        }
    }
    return 0;
}

void destroyWindow(Panel& panel)
{
    QWidget* window = panel.window;
    if (window == nullptr) return;
    window->hide();
    // Inside a callback the window may be the sender of the running event.
    if (dispatchDepth() > 0)
        window->deleteLater();
    else
        delete window;
}

// Creates the window and every control; on failure the caller destroys the window.
int buildPanel(Panel& panel, const QJsonObject& resource, const QString& fileName)
{
    const Panel* parent = findPanel(panel.parent);
    auto* window = new PanelWindow(panel.handle, parent ? parent->window.data() : nullptr);
    panel.window = window;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    panel.surface = new QWidget(window);
    layout->addWidget(panel.surface);
    window->winId();  // creates the window system's window, which the watcher needs
    window->windowHandle()->installEventFilter(new LeftClickWatcher(panel.handle, window));
    window->setWindowTitle(resource.value("title").toString());
    panel.placedSize = QSize(std::max(1, resource.value("width").toInt(300)),
                             std::max(1, resource.value("height").toInt(200)));
    window->resize(panel.placedSize);

    const QString where = QString("%1: panel %2").arg(fileName, panel.name);
    const QString panelCallback = resource.value("callback").toString();
    if (!panelCallback.isEmpty()) {
        const auto bound = callbackTable().find(panelCallback.toStdString());
        if (bound == callbackTable().end() || bound->second.panel == nullptr) {
            return fail(TOOLKIT_ERR_CALLBACK,
                        QString("%1: panel callback \"%2\" is not registered").arg(where, panelCallback));
        }
        panel.callback = bound->second.panel;
    }

    for (const QJsonValue value : resource.value("controls").toArray()) {
        const QJsonObject controlResource = value.toObject();
        Control control;
        control.id = controlResource.value("id").toInt();
        control.name = controlResource.value("name").toString();
        if (control.id <= 0 || panel.controls.count(control.id) != 0) {
            return fail(TOOLKIT_ERR_FILE, QString("%1, control %2: missing or repeated id").arg(where, control.name));
        }
        for (const auto& entry : panel.controls) {
            if (!control.name.isEmpty() && entry.second.name == control.name) {
                return fail(TOOLKIT_ERR_FILE, QString("%1, control %2: the name is used twice (ids %3 and %4)")
                                                  .arg(where, control.name)
                                                  .arg(entry.first)
                                                  .arg(control.id));
            }
        }
        const QString callbackName = controlResource.value("callback").toString();
        if (!callbackName.isEmpty()) {
            const auto bound = callbackTable().find(callbackName.toStdString());
            if (bound == callbackTable().end() || bound->second.control == nullptr) {
                return fail(TOOLKIT_ERR_CALLBACK, QString("%1, control %2: callback \"%3\" is not registered")
                                                      .arg(where, control.name, callbackName));
            }
            control.callback = bound->second.control;
        }
        QString error;
        if (!buildControl(panel, controlResource, control, error)) {
            return fail(TOOLKIT_ERR_FILE, QString("%1, %2").arg(where, error));
        }
        panel.controls.emplace(control.id, control);
    }

    if (const int status = checkRequirements(panel, where)) return status;
    panel.surface->installEventFilter(new SurfaceResizeWatcher(panel.handle, panel.surface));

    // Controls the panel names by role: the close command, the default command, the
    // control that has the focus first.
    const struct {
        const char* field;
        int* control;
    } roles[] = {{"closeControl", &panel.closeControl},
                 {"defaultControl", &panel.defaultControl},
                 {"initialControl", &panel.initialControl}};
    for (const auto& role : roles) {
        const QString name = resource.value(QLatin1String(role.field)).toString();
        if (name.isEmpty()) continue;
        for (const auto& entry : panel.controls) {
            if (entry.second.name == name) *role.control = entry.first;
        }
        if (*role.control == 0) {
            return fail(TOOLKIT_ERR_FILE,
                        QString("%1: %2 \"%3\" is not a control of the panel").arg(where, role.field, name));
        }
    }
    return 0;
}

}  // namespace

Panel* findPanel(int handle)
{
    const auto found = panels().find(handle);
    return found == panels().end() ? nullptr : found->second.get();
}

Control* findControl(int handle, int control)
{
    Panel* panel = findPanel(handle);
    if (panel == nullptr) return nullptr;
    const auto found = panel->controls.find(control);
    return found == panel->controls.end() ? nullptr : &found->second;
}

std::vector<int> panelHandles()
{
    std::vector<int> handles;
    for (const auto& entry : panels()) handles.push_back(entry.first);
    return handles;
}

void registerBinding(const CallbackBinding& row)
{
    if (row.name == nullptr || row.name[0] == '\0') return;
    callbackTable()[row.name] = Bound{row.control, row.panel};
}

}  // namespace toolkit::detail

using namespace toolkit::detail;

namespace {

// Looks up panel and control, or says why not.
int lookUp(int handle, int id, Control*& control)
{
    if (findPanel(handle) == nullptr) return TOOLKIT_ERR_PANEL;
    control = findControl(handle, id);
    return control ? 0 : TOOLKIT_ERR_CONTROL;
}

template <class T>
T saturatedTo(int value)
{
    return static_cast<T>(std::clamp<int>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

void RegisterCallbacks(const CallbackBinding* table, int count)
{
    if (table == nullptr) return;
    for (int i = 0; i < count; ++i) registerBinding(table[i]);
}

const char* GetToolkitErrorText() { return lastError.c_str(); }

void RequirePanelControls(int panelId, const ControlRequirement* rows, int count)
{
    std::vector<Requirement>& required = requirementTable()[panelId];
    required.clear();
    for (int i = 0; rows != nullptr && i < count; ++i)
        required.push_back(
            Requirement{rows[i].id, QString::fromUtf8(rows[i].name ? rows[i].name : ""), rows[i].kinds});
}

int LoadPanel(int parentPanel, const char* file, int panelId)
{
    ensureApplication();
    if (file == nullptr) return fail(TOOLKIT_ERR_ARGUMENT, "LoadPanel: no file name");
    if (parentPanel != 0 && findPanel(parentPanel) == nullptr) {
        return fail(TOOLKIT_ERR_PANEL, QString("LoadPanel: no parent panel %1").arg(parentPanel));
    }
    const QString path = resolveFile(file);
    if (path.isEmpty()) {
        const std::string& folder = programResourceFolder();
        return fail(TOOLKIT_ERR_FILE,
                    QString("%1: not found beside the program%2")
                        .arg(QString::fromUtf8(file))
                        .arg(folder.empty() ? QString() : " or in " + QString::fromStdString(folder)));
    }
    QJsonArray panelList;
    QString error;
    if (!readResource(path, panelList, error)) return fail(TOOLKIT_ERR_FILE, error);

    QStringList sameId;
    for (const QJsonValue value : panelList) {
        const QJsonObject resource = value.toObject();
        if (resource.value("id").toInt() == panelId) sameId << resource.value("name").toString();
    }
    if (sameId.size() > 1) {
        return fail(TOOLKIT_ERR_FILE, QString("%1: panel id %2 is used by more than one panel (%3)")
                                          .arg(QFileInfo(path).fileName())
                                          .arg(panelId)
                                          .arg(sameId.join(", ")));
    }
    for (const QJsonValue value : panelList) {
        const QJsonObject resource = value.toObject();
        if (resource.value("id").toInt() != panelId || panelId <= 0) continue;
        auto panel = std::make_unique<Panel>();
        panel->handle = nextHandle++;
        panel->id = panelId;
        panel->parent = parentPanel;
        panel->name = resource.value("name").toString();
        const int status = buildPanel(*panel, resource, QFileInfo(path).fileName());
        if (status < 0) {
            delete panel->window.data();
            return status;
        }
        lastError.clear();
        const int handle = panel->handle;
        panels().emplace(handle, std::move(panel));
        return handle;
    }
    return fail(TOOLKIT_ERR_NO_PANEL_ID, QString("%1: no panel with id %2").arg(path).arg(panelId));
}

int DisplayPanel(int handle)
{
    Panel* panel = findPanel(handle);
    if (panel == nullptr) return TOOLKIT_ERR_PANEL;
    const bool firstShow = !panel->window->isVisible();
    panel->window->show();
    panel->window->raise();
    if (firstShow && panel->initialControl != 0) {
        const Control* first = findControl(handle, panel->initialControl);
        if (first != nullptr && first->widget->isEnabled()) first->widget->setFocus(Qt::OtherFocusReason);
    }
    return 0;
}

int HidePanel(int handle)
{
    Panel* panel = findPanel(handle);
    if (panel == nullptr) return TOOLKIT_ERR_PANEL;
    panel->window->hide();
    return 0;
}

int DiscardPanel(int handle)
{
    Panel* panel = findPanel(handle);
    if (panel == nullptr) return TOOLKIT_ERR_PANEL;
    for (int child : panelHandles()) {
        const Panel* candidate = findPanel(child);
        if (candidate && candidate->parent == handle) DiscardPanel(child);
    }
    const bool hadFocus = panel->window != nullptr && panel->window->isActiveWindow();
    const Panel* parent = findPanel(panel->parent);
    destroyWindow(*panel);
    panels().erase(handle);
    // The window manager would hand the focus to whatever window comes next; the
    // user's place is the parent the dialog came from.
    if (hadFocus && parent != nullptr && parent->window != nullptr && parent->window->isVisible())
        parent->window->activateWindow();
    return 0;
}

namespace {

// The start of a span of `length` moved as little as needed to lie within
// first..last; a span longer than that starts at first.
int clampedTo(int start, int length, int first, int last)
{
    return std::max(first, std::min(start, last + 1 - length));
}

}  // namespace

namespace {

constexpr int kBesideGap = 8;  // pixels between a window and the one it opens beside

// The frame's top-left for a window of frame size `extent` beside `parent` (a
// frame): the first place from right, left, below, above where all of it lies on
// the screen `area`; where none has room, against the screen's edge on the side
// with more room, so it covers as little of the parent as it can.
QPoint placeBeside(const QRect& parent, const QSize& extent, const QRect& area)
{
    const int alongY = clampedTo(parent.top(), extent.height(), area.top(), area.bottom());
    const int alongX = clampedTo(parent.left(), extent.width(), area.left(), area.right());
    const QPoint candidates[] = {
        {parent.right() + 1 + kBesideGap, alongY},
        {parent.left() - kBesideGap - extent.width(), alongY},
        {alongX, parent.bottom() + 1 + kBesideGap},
        {alongX, parent.top() - kBesideGap - extent.height()},
    };
    for (const QPoint& candidate : candidates)
        if (area.contains(QRect(candidate, extent))) return candidate;
    const bool rightHasMore = area.right() - parent.right() >= parent.left() - area.left();
    const int edgeX = rightHasMore ? area.right() + 1 - extent.width() : area.left();
    return {std::max(area.left(), edgeX), alongY};
}

}  // namespace

int SetPanelPos(int handle, int top, int left)
{
    Panel* panel = findPanel(handle);
    if (panel == nullptr) return TOOLKIT_ERR_PANEL;
    QWidget* window = panel->window;
    const Panel* parent = findPanel(panel->parent);
    const QRect parentWindow = parent != nullptr ? parent->window->geometry() : QRect();
    const QScreen* screen = parent != nullptr ? QGuiApplication::screenAt(parentWindow.center()) : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect onScreen = screen ? screen->availableGeometry() : QRect();
    // The position is the frame's; a window not shown yet has none, so the parent's
    // frame stands in for the one the child will get.
    QSize extent = window->size();
    if (parent != nullptr) extent += parent->window->frameGeometry().size() - parent->window->size();
    if (top == VAL_BESIDE_PARENT || left == VAL_BESIDE_PARENT) {
        if (parent != nullptr && !onScreen.isEmpty()) {
            window->move(placeBeside(parent->window->frameGeometry(), extent, onScreen));
            return 0;
        }
        top = left = VAL_AUTO_CENTER;
    }
    const QPoint centre = (parent != nullptr ? parentWindow : onScreen).center();
    int x = left == VAL_AUTO_CENTER ? centre.x() - window->width() / 2 : left;
    int y = top == VAL_AUTO_CENTER ? centre.y() - window->height() / 2 : top;
    // A child centred on a parent near the screen's edge would be partly out of reach
    // (its title bar, its close command) while the parent waits for it, dimmed.
    if (!onScreen.isEmpty()) {
        if (left == VAL_AUTO_CENTER) x = clampedTo(x, extent.width(), onScreen.left(), onScreen.right());
        if (top == VAL_AUTO_CENTER) y = clampedTo(y, extent.height(), onScreen.top(), onScreen.bottom());
    }
    window->move(x, y);
    return 0;
}

namespace {

// Only the hints change, never the window's type: Qt then keeps the native window
// (and the click watcher on it) instead of making a new one.
void applyWindowStyle(Panel& panel)
{
    QWidget* window = panel.window;
    const bool shown = window->isVisible();
    window->setWindowFlags(windowFlagsOf(panel.parent != 0, panel.windowStyle));
    if (panel.windowStyle == VAL_FIXED_WINDOW) {
        window->setFixedSize(window->size());
    } else {
        // Never smaller than the panel file draws it: the controls would overlap.
        window->setMinimumSize(panel.placedSize);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (shown) window->show();
}

}  // namespace

int SetPanelAttribute(int handle, int attribute, int value)
{
    Panel* panel = findPanel(handle);
    if (panel == nullptr) return TOOLKIT_ERR_PANEL;
    switch (attribute) {
    case ATTR_DIMMED:
        panel->dimmed = value != 0;
        panel->surface->setEnabled(!panel->dimmed);  // child panels are windows of their own: unaffected
        return 0;
    case ATTR_VISIBLE: return value ? DisplayPanel(handle) : HidePanel(handle);
    case ATTR_WINDOW_STYLE:
        if (value != VAL_SIZABLE_WINDOW && value != VAL_FIXED_WINDOW) return TOOLKIT_ERR_VALUE;
        panel->windowStyle = value;
        applyWindowStyle(*panel);
        return 0;
    default: return TOOLKIT_ERR_ATTRIBUTE;
    }
}

int SetPanelAttribute(int handle, int attribute, const char* text)
{
    Panel* panel = findPanel(handle);
    if (panel == nullptr) return TOOLKIT_ERR_PANEL;
    if (text == nullptr) return TOOLKIT_ERR_ARGUMENT;
    if (attribute != ATTR_TITLE) return TOOLKIT_ERR_ATTRIBUTE;
    panel->window->setWindowTitle(QString::fromUtf8(text));
    return 0;
}

int GetPanelAttribute(int handle, int attribute, int* value)
{
    const Panel* panel = findPanel(handle);
    if (panel == nullptr) return TOOLKIT_ERR_PANEL;
    if (value == nullptr) return TOOLKIT_ERR_ARGUMENT;
    switch (attribute) {
    case ATTR_DIMMED: *value = panel->dimmed; return 0;
    case ATTR_VISIBLE: *value = panel->window->isVisible(); return 0;
    case ATTR_WINDOW_STYLE: *value = panel->windowStyle; return 0;
    default: return TOOLKIT_ERR_ATTRIBUTE;
    }
}

int SetCtrlAttribute(int handle, int id, int attribute, int value)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    const Kind kind = control->kind;
    switch (attribute) {
    case ATTR_DIMMED: setDimmed(*control, value != 0); return 0;
    case ATTR_VISIBLE: setVisible(*control, value != 0); return 0;
    case ATTR_CTRL_MODE:
        control->mode = value ? VAL_HOT : VAL_INDICATOR;
        applyMode(*control);
        return 0;
    case ATTR_ON_COLOR:
    case ATTR_OFF_COLOR:
        if (kind != Kind::Led) return TOOLKIT_ERR_ATTRIBUTE;
        (attribute == ATTR_ON_COLOR ? control->onColor : control->offColor) = value & 0xFFFFFF;
        applyColors(*control);
        return 0;
    case ATTR_COLOR:
        if (kind != Kind::ColorIndicator) return TOOLKIT_ERR_ATTRIBUTE;
        // The status poll sets every bit's colour on every pass; repainting an
        // unchanged one would cost it about a tenth of its speed.
        if (control->color == (value & 0xFFFFFF)) return 0;
        control->color = value & 0xFFFFFF;
        applyColors(*control);
        return 0;
    case ATTR_DEFAULT_VALUE:
        control->defaultInt = value;
        control->defaultText = QString::number(value);
        return 0;
    case ATTR_MAX_ENTRY_LENGTH:
        if (kind != Kind::String) return TOOLKIT_ERR_ATTRIBUTE;
        setMaxEntryLength(*control, value);
        return 0;
    default: return TOOLKIT_ERR_ATTRIBUTE;
    }
}

int SetCtrlAttribute(int handle, int id, int attribute, const char* text)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    if (text == nullptr) return TOOLKIT_ERR_ARGUMENT;
    switch (attribute) {
    case ATTR_LABEL_TEXT: setLabelText(*control, QString::fromUtf8(text)); return 0;
    case ATTR_DEFAULT_VALUE:
        if (!isTextKind(control->kind)) return TOOLKIT_ERR_ATTRIBUTE;
        control->defaultText = QString::fromUtf8(text);
        return 0;
    default: return TOOLKIT_ERR_ATTRIBUTE;
    }
}

int GetCtrlAttribute(int handle, int id, int attribute, int* value)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    if (value == nullptr) return TOOLKIT_ERR_ARGUMENT;
    switch (attribute) {
    case ATTR_DIMMED: *value = control->dimmed; return 0;
    case ATTR_VISIBLE: *value = control->visible; return 0;
    case ATTR_CTRL_MODE: *value = control->mode; return 0;
    case ATTR_ON_COLOR: *value = control->onColor; return 0;
    case ATTR_OFF_COLOR: *value = control->offColor; return 0;
    case ATTR_COLOR: *value = control->color; return 0;
    case ATTR_DEFAULT_VALUE: *value = control->defaultInt; return 0;
    case ATTR_MAX_ENTRY_LENGTH:
        if (control->kind != Kind::String) return TOOLKIT_ERR_ATTRIBUTE;
        *value = maxEntryLength(*control);
        return 0;
    default: return TOOLKIT_ERR_ATTRIBUTE;
    }
}

int SetCtrlVal(int handle, int id, int value)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    return setIntValue(*control, value);
}

int SetCtrlVal(int handle, int id, double value)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    if (isTextKind(control->kind)) return setTextValue(*control, QString::number(value));
    return setIntValue(*control, saturatedInt(value));
}

int SetCtrlVal(int handle, int id, const char* text)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    if (text == nullptr) return TOOLKIT_ERR_ARGUMENT;
    return setTextValue(*control, QString::fromUtf8(text));
}

int GetCtrlVal(int handle, int id, int* value)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    if (value == nullptr) return TOOLKIT_ERR_ARGUMENT;
    return getIntValue(*control, *value);
}

int GetCtrlVal(int handle, int id, short* value)
{
    if (value == nullptr) return TOOLKIT_ERR_ARGUMENT;
    int wide = 0;
    const int status = GetCtrlVal(handle, id, &wide);
    if (status == 0) *value = saturatedTo<short>(wide);
    return status;
}

int GetCtrlVal(int handle, int id, unsigned short* value)
{
    if (value == nullptr) return TOOLKIT_ERR_ARGUMENT;
    int wide = 0;
    const int status = GetCtrlVal(handle, id, &wide);
    if (status == 0) *value = saturatedTo<unsigned short>(wide);
    return status;
}

int GetCtrlVal(int handle, int id, double* value)
{
    if (value == nullptr) return TOOLKIT_ERR_ARGUMENT;
    int wide = 0;
    const int status = GetCtrlVal(handle, id, &wide);
    if (status == 0) *value = wide;
    return status;
}

int GetCtrlVal(int handle, int id, char* text, std::size_t size)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    if (text == nullptr || size == 0) return TOOLKIT_ERR_ARGUMENT;
    const QByteArray bytes = getTextValue(*control).toUtf8();
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), size - 1);
    // Cut before a character, never inside one (UTF-8 continuation bytes are 10xxxxxx).
    while (length > 0 && length < static_cast<std::size_t>(bytes.size()) &&
           (bytes[static_cast<qsizetype>(length)] & 0xC0) == 0x80)
        --length;
    std::memcpy(text, bytes.constData(), length);
    text[length] = '\0';
    return 0;
}

int DefaultPanel(int handle)
{
    Panel* panel = findPanel(handle);
    if (panel == nullptr) return TOOLKIT_ERR_PANEL;
    for (auto& entry : panel->controls) restoreDefault(entry.second);
    return 0;
}

namespace {
int lookUpList(int handle, int id, Control*& control)
{
    if (const int status = lookUp(handle, id, control)) return status;
    return hasItems(*control) ? 0 : TOOLKIT_ERR_CONTROL;
}
int lookUpTextBox(int handle, int id, Control*& control)
{
    if (const int status = lookUp(handle, id, control)) return status;
    return control->kind == Kind::TextBox ? 0 : TOOLKIT_ERR_CONTROL;
}
}  // namespace

int ClearListCtrl(int handle, int id)
{
    Control* control = nullptr;
    if (const int status = lookUpList(handle, id, control)) return status;
    clearItems(*control);
    return 0;
}

int InsertListItem(int handle, int id, int index, const char* label, int value)
{
    Control* control = nullptr;
    if (const int status = lookUpList(handle, id, control)) return status;
    if (label == nullptr) return TOOLKIT_ERR_ARGUMENT;
    return insertItem(*control, index, QString::fromUtf8(label), value);
}

int ReplaceListItem(int handle, int id, int index, const char* label, int value)
{
    Control* control = nullptr;
    if (const int status = lookUpList(handle, id, control)) return status;
    if (label == nullptr) return TOOLKIT_ERR_ARGUMENT;
    return replaceItem(*control, index, QString::fromUtf8(label), value);
}

int GetNumListItems(int handle, int id, int* count)
{
    Control* control = nullptr;
    if (const int status = lookUpList(handle, id, control)) return status;
    if (count == nullptr) return TOOLKIT_ERR_ARGUMENT;
    *count = itemCount(*control);
    return 0;
}

int GetCtrlIndex(int handle, int id, int* index)
{
    Control* control = nullptr;
    if (lookUp(handle, id, control) == 0 && control->kind == Kind::Table) {
        if (index == nullptr) return TOOLKIT_ERR_ARGUMENT;
        *index = tableCurrentRow(*control);
        return 0;
    }
    if (const int status = lookUpList(handle, id, control)) return status;
    if (index == nullptr) return TOOLKIT_ERR_ARGUMENT;
    *index = currentIndex(*control);
    return 0;
}

int SetCtrlIndex(int handle, int id, int index)
{
    Control* control = nullptr;
    if (lookUp(handle, id, control) == 0 && control->kind == Kind::Table) return setTableCurrentRow(*control, index);
    if (const int status = lookUpList(handle, id, control)) return status;
    return setCurrentIndex(*control, index);
}

int InsertTextBoxLine(int handle, int id, int index, const char* text)
{
    Control* control = nullptr;
    if (const int status = lookUpTextBox(handle, id, control)) return status;
    if (text == nullptr) return TOOLKIT_ERR_ARGUMENT;
    if (index == -1) index = static_cast<int>(control->lines.size());
    if (index < 0 || index > control->lines.size()) return TOOLKIT_ERR_INDEX;
    control->lines.insert(index, QString::fromUtf8(text));
    showTextBoxLines(*control, index);  // the user sees the line that came in
    return 0;
}

int DeleteTextBoxLine(int handle, int id, int index)
{
    Control* control = nullptr;
    if (const int status = lookUpTextBox(handle, id, control)) return status;
    if (index < 0 || index >= control->lines.size()) return TOOLKIT_ERR_INDEX;
    control->lines.removeAt(index);
    showTextBoxLines(*control);
    return 0;
}

int GetNumTextBoxLines(int handle, int id, int* count)
{
    Control* control = nullptr;
    if (const int status = lookUpTextBox(handle, id, control)) return status;
    if (count == nullptr) return TOOLKIT_ERR_ARGUMENT;
    *count = static_cast<int>(control->lines.size());
    return 0;
}

int ResetTextBox(int handle, int id, const char* text)
{
    Control* control = nullptr;
    if (const int status = lookUpTextBox(handle, id, control)) return status;
    if (text == nullptr) return TOOLKIT_ERR_ARGUMENT;
    const QString all = QString::fromUtf8(text);
    control->lines = all.isEmpty() ? QStringList() : all.split('\n');
    showTextBoxLines(*control);
    return 0;
}

int AddCtrlHistory(int handle, int id, const char* text)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    if (text == nullptr) return TOOLKIT_ERR_ARGUMENT;
    if (control->kind != Kind::String) return TOOLKIT_ERR_CONTROL;
    addHistoryEntry(*control, QString::fromUtf8(text));
    return 0;
}

int SetActiveCtrl(int handle, int id)
{
    Control* control = nullptr;
    if (const int status = lookUp(handle, id, control)) return status;
    control->widget->setFocus(Qt::OtherFocusReason);
    return 0;
}

int SavePanelImage(int handle, const char* pngPath)
{
    Panel* panel = findPanel(handle);
    if (panel == nullptr) return TOOLKIT_ERR_PANEL;
    if (pngPath == nullptr) return TOOLKIT_ERR_ARGUMENT;
    if (!panel->window->grab().save(QString::fromUtf8(pngPath), "PNG")) {
        return fail(TOOLKIT_ERR_FILE, QString("%1: the image cannot be written").arg(QString::fromUtf8(pngPath)));
    }
    return 0;
}
