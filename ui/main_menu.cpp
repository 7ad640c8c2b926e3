#include "ui/main_menu.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "app/translate.h"
#include "ui/command_ids.h"
#include "ui/string_table.h"

namespace {

// One entry of a menu; a command of 0 is a separator. A label's text after
// the tab is what the menu shows as its shortcut.
struct MenuEntry {
    int command;
    const char* label;
    QKeySequence keys[2];
};

const MenuEntry kSeparator = {0, nullptr, {}};

const MenuEntry kFileMenu[] = {
    {XH_CMD_ADD_URLS, XH_TrNoop("Add &URL(s)...\tCtrl + U"), {QKeySequence(Qt::CTRL | Qt::Key_U)}},
    // The label has always named Ctrl+F while the key was Ctrl+H; both work.
    {XH_CMD_ADD_FILES,
     XH_TrNoop("Add &File(s)...\tCtrl + F"),
     {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_H)}},
    kSeparator,
    {XH_CMD_LOAD_LIST, XH_TrNoop("&Load List...\tCtrl + O"), {QKeySequence(Qt::CTRL | Qt::Key_O)}},
    {XH_CMD_SAVE_LIST, XH_TrNoop("&Save List...\tCtrl + S"), {QKeySequence(Qt::CTRL | Qt::Key_S)}},
    kSeparator,
    {XH_CMD_EXIT, XH_TrNoop("E&xit"), {}},
};

const MenuEntry kEditMenu[] = {
    {XH_CMD_COPY_URL, XH_TrNoop("&Copy URL\tCtrl + C"), {QKeySequence(Qt::CTRL | Qt::Key_C)}},
    kSeparator,
    {XH_CMD_SELECT_ALL, XH_TrNoop("&Select All\tCtrl + A"), {QKeySequence(Qt::CTRL | Qt::Key_A)}},
    {XH_CMD_INVERT_SELECTION, XH_TrNoop("&Invert Selection"), {}},
    kSeparator,
    {XH_CMD_DELETE, XH_TrNoop("&Delete\tDEL"), {QKeySequence(Qt::Key_Delete)}},
};

const MenuEntry kViewMenu[] = {
    {XH_CMD_VIEW_PREVIEW, XH_TrNoop("Image &Preview"), {}},
};

const MenuEntry kConvertMenu[] = {
    {XH_CMD_START, XH_TrNoop("&Start\tF2"), {QKeySequence(Qt::Key_F2)}},
    {XH_CMD_START_AGAIN, XH_TrNoop("Start &Again\tF3"), {QKeySequence(Qt::Key_F3)}},
    {XH_CMD_STOP, XH_TrNoop("S&top\tF4"), {QKeySequence(Qt::Key_F4)}},
};

const MenuEntry kToolsMenu[] = {
    {XH_CMD_OPEN_FOLDER, XH_TrNoop("Open &Folder..."), {}},
    {XH_CMD_VIEW_IMAGE, XH_TrNoop("View &Image...\tF11"), {QKeySequence(Qt::Key_F11)}},
    kSeparator,
    {XH_CMD_OPEN_URL,
     XH_TrNoop("Open URL in Default &Browser...\tF12"),
     {QKeySequence(Qt::Key_F12)}},
    kSeparator,
    {XH_CMD_OPTIONS, XH_TrNoop("&Options..."), {}},
};

const MenuEntry kHelpMenu[] = {
    {XH_CMD_HELP_DOCUMENT, XH_TrNoop("Help Document - &HTML Format"), {QKeySequence(Qt::Key_F1)}},
    {XH_CMD_HELP_PDF, XH_TrNoop("Help Document - &Text Format"), {}},
    {XH_CMD_HELP_ONLINE, XH_TrNoop("Help Document - &Online"), {}},
    kSeparator,
    {XH_CMD_HELP_COMMAND_LINE, XH_TrNoop("Co&mmand-Line Converter..."), {}},
    {XH_CMD_HELP_WEBSITE, XH_TrNoop("Visit Our &Website..."), {}},
    {XH_CMD_HELP_CONTACT, XH_TrNoop("&Contact Us..."), {}},
    kSeparator,
    {XH_CMD_HELP_NEW_VERSION, XH_TrNoop("Check For a &New Version..."), {}},
    {XH_CMD_AUTO_UPDATE, XH_TrNoop("Automatically Check For &Updates"), {}},
    kSeparator,
    {XH_CMD_ABOUT, XH_TrNoop("&About"), {}},
};

// The context menu shows the same shortcuts as the menu bar, which handles
// the keys.
const MenuEntry kTaskMenu[] = {
    {XH_CMD_START, XH_TrNoop("&Start\tF2"), {}},
    {XH_CMD_START_AGAIN, XH_TrNoop("Start &Again\tF3"), {}},
    {XH_CMD_STOP, XH_TrNoop("S&top\tF4"), {}},
    kSeparator,
    {XH_CMD_COPY_URL, XH_TrNoop("&Copy URL\tCtrl + C"), {}},
    kSeparator,
    {XH_CMD_DELETE, XH_TrNoop("&Delete\tDEL"), {}},
    kSeparator,
    {XH_CMD_OPEN_FOLDER, XH_TrNoop("Open &Folder"), {}},
    {XH_CMD_VIEW_IMAGE, XH_TrNoop("View &Image"), {}},
    kSeparator,
    {XH_CMD_OPEN_URL, XH_TrNoop("Open URL in Default &Browser"), {}},
};

template <size_t N>
void AddEntries(QMenu* menu, const MenuEntry (&entries)[N], const XH_CommandHandler& onCommand,
                std::map<int, QAction*>& actions) {
    for (const MenuEntry& entry : entries) {
        if (entry.command == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(XH_Tr(entry.label));
        const QString image = XH_CommandImage(entry.command);
        if (!image.isEmpty()) {
            action->setIcon(QIcon(image));
        }
        QList<QKeySequence> keys;
        for (const QKeySequence& key : entry.keys) {
            if (!key.isEmpty()) {
                keys << key;
            }
        }
        action->setShortcuts(keys);
        const int command = entry.command;
        action->setData(command);
        if (onCommand) {
            QObject::connect(action, &QAction::triggered, menu,
                             [onCommand, command] { onCommand(command); });
        }
        actions.emplace(command, action);
    }
}

}  // namespace

std::map<int, QAction*> XH_CreateMainMenu(QMenuBar* menuBar, const XH_CommandHandler& onCommand) {
    std::map<int, QAction*> actions;
    AddEntries(menuBar->addMenu(XH_Tr("&File")), kFileMenu, onCommand, actions);
    AddEntries(menuBar->addMenu(XH_Tr("&Edit")), kEditMenu, onCommand, actions);
    AddEntries(menuBar->addMenu(XH_Tr("&View")), kViewMenu, onCommand, actions);
    AddEntries(menuBar->addMenu(XH_Tr("&Convert")), kConvertMenu, onCommand, actions);
    AddEntries(menuBar->addMenu(XH_Tr("&Tools")), kToolsMenu, onCommand, actions);
    AddEntries(menuBar->addMenu(XH_Tr("&Help")), kHelpMenu, onCommand, actions);
    actions.at(XH_CMD_AUTO_UPDATE)->setCheckable(true);
    actions.at(XH_CMD_VIEW_PREVIEW)->setCheckable(true);
    return actions;
}

QMenu* XH_CreateTaskMenu(QWidget* parent, std::map<int, QAction*>& actions) {
    auto* menu = new QMenu(parent);
    AddEntries(menu, kTaskMenu, XH_CommandHandler(), actions);
    return menu;
}

const XHSTRU_TOOLBAR_BUTTON g_aMainToolbar[8] = {
    {0, 0, XH_TBSTATE_ENABLED, XH_BTNS_SEP, 0, 0},
    {0, XH_CMD_ADD_URLS, XH_TBSTATE_ENABLED, XH_BTNS_AUTOSIZE | XH_BTNS_SHOWTEXT, XH_IDS_ADD_URLS,
     1},
    {1, XH_CMD_ADD_FILES, XH_TBSTATE_ENABLED, XH_BTNS_AUTOSIZE | XH_BTNS_SHOWTEXT, XH_IDS_ADD_FILES,
     1},
    {2, XH_CMD_START, XH_TBSTATE_ENABLED, XH_BTNS_AUTOSIZE | XH_BTNS_SHOWTEXT, XH_IDS_START, 1},
    {4, XH_CMD_STOP, XH_TBSTATE_ENABLED, XH_BTNS_AUTOSIZE, XH_IDS_STOP, 0},
    {5, XH_CMD_OPEN_FOLDER, XH_TBSTATE_ENABLED, XH_BTNS_AUTOSIZE, XH_IDS_OPEN_FOLDER, 0},
    {6, XH_CMD_VIEW_IMAGE, XH_TBSTATE_ENABLED, XH_BTNS_AUTOSIZE, XH_IDS_VIEW_IMAGE, 0},
    {7, XH_CMD_OPTIONS, XH_TBSTATE_ENABLED, XH_BTNS_AUTOSIZE, XH_IDS_OPTIONS, 0},
};

QStringList XH_MainToolbarImages() {
    // Image 3 of the strip is not used by any button.
    return {QStringLiteral(":/icons/add-url.svg"),    QStringLiteral(":/icons/add-files.svg"),
            QStringLiteral(":/icons/start.svg"),      QString(),
            QStringLiteral(":/icons/stop.svg"),       QStringLiteral(":/icons/open-folder.svg"),
            QStringLiteral(":/icons/view-image.svg"), QStringLiteral(":/icons/options.svg")};
}

QString XH_CommandImage(int command) {
    const QStringList images = XH_MainToolbarImages();
    for (const XHSTRU_TOOLBAR_BUTTON& button : g_aMainToolbar) {
        if (button.idCommand == command && !(button.fsStyle & XH_BTNS_SEP)) {
            return images.value(button.iBitmap);
        }
    }
    return QString();
}
