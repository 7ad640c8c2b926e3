// The commands of the main window. One number per command, shared by the
// menu bar, the context menu of the list, the toolbar and the keyboard
// shortcuts; the numbers are the program's own and stay as they are.
#pragma once

enum XH_COMMAND : int {
    XH_CMD_ADD_FILES = 32776,
    XH_CMD_LOAD_LIST = 32778,
    XH_CMD_SAVE_LIST = 32779,
    XH_CMD_EXIT = 32780,
    XH_CMD_ADD_URLS = 32781,
    XH_CMD_START = 32782,
    XH_CMD_STOP = 32784,
    XH_CMD_COPY_URL = 32785,
    XH_CMD_SELECT_ALL = 32786,
    XH_CMD_INVERT_SELECTION = 32787,
    XH_CMD_DELETE = 32788,
    XH_CMD_START_AGAIN = 32790,
    XH_CMD_OPEN_URL = 32791,
    XH_CMD_OPTIONS = 32792,
    XH_CMD_VIEW_IMAGE = 32793,
    XH_CMD_OPEN_FOLDER = 32795,
    XH_CMD_HELP_COMMAND_LINE = 32809,
    XH_CMD_HELP_WEBSITE = 32810,
    XH_CMD_HELP_CONTACT = 32811,
    XH_CMD_HELP_NEW_VERSION = 32812,
    XH_CMD_AUTO_UPDATE = 32813,
    XH_CMD_ABOUT = 32814,
    XH_CMD_HELP_PDF = 32820,
    XH_CMD_HELP_DOCUMENT = 32821,
    XH_CMD_HELP_ONLINE = 32822,
    XH_CMD_VIEW_PREVIEW = 32823,  // shows or hides the preview pane
};

// The Help entries that open a document or web page of the link table, whose
// link ids are these command numbers.
inline constexpr int XH_HELP_LINK_COMMANDS[] = {
    XH_CMD_HELP_DOCUMENT, XH_CMD_HELP_PDF,     XH_CMD_HELP_ONLINE,      XH_CMD_HELP_COMMAND_LINE,
    XH_CMD_HELP_WEBSITE,  XH_CMD_HELP_CONTACT, XH_CMD_HELP_NEW_VERSION,
};
