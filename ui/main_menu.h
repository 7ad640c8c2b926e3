// The main window's commands as the user reaches them: the menu bar with
// its shortcuts, the context menu of the task list, and the toolbar's
// button table.
#pragma once

#include <QStringList>
#include <functional>
#include <map>

#include "app/toolbar.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

using XH_CommandHandler = std::function<void(int command)>;

// Fills the menu bar; every entry sends its command to the handler.
// Returns the entries by command.
std::map<int, QAction*> XH_CreateMainMenu(QMenuBar* menuBar, const XH_CommandHandler& onCommand);

// A new context menu for the task list; entries by command in `actions`.
// Its entries send nothing themselves: each carries its command as its
// data, for the caller to run once the menu has closed.
QMenu* XH_CreateTaskMenu(QWidget* parent, std::map<int, QAction*>& actions);

// The toolbar: its buttons in order, and the images they index.
extern const XHSTRU_TOOLBAR_BUTTON g_aMainToolbar[8];
QStringList XH_MainToolbarImages();
// The image a command shows beside its menu entry; empty when none.
QString XH_CommandImage(int command);
