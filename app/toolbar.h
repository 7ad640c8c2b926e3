// The toolbar control: one button per entry of a caller's table, each with
// its image, its command and, where the table says so, its label; tool tips
// come from the program's string table.
#pragma once

#include <QString>
#include <QStringList>
#include <QToolBar>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

class QAction;

// Button states and styles, as the table gives them.
enum : uint8_t {
    XH_TBSTATE_ENABLED = 4,
    XH_TBSTATE_INDETERMINATE = 16,  // the grayed look of a command not available now
};
enum : uint8_t {
    XH_BTNS_SEP = 1,
    XH_BTNS_AUTOSIZE = 16,
    XH_BTNS_SHOWTEXT = 64,
};

// One entry of a button table.
struct XHSTRU_TOOLBAR_BUTTON {
    int iBitmap;         // index of the button's image; ignored for separators
    int idCommand;       // the command the button sends
    uint8_t fsState;     // XH_TBSTATE_ENABLED or XH_TBSTATE_INDETERMINATE
    uint8_t fsStyle;     // XH_BTNS_...
    uint32_t uiTextId;   // number of the button's text in the string table; 0 = none
    uint32_t bShowText;  // 1: that text is also the button's label
};

class CXH_Toolbar : public QToolBar {
    Q_OBJECT
public:
    // The string table: the text of a number, in the user's language.
    using StringLoader = std::function<QString(uint32_t id)>;

    explicit CXH_Toolbar(QWidget* parent);

    // Adds a button for each entry in order. The table is the caller's and
    // must outlive the toolbar. images[i] is the resource path of image i;
    // imageSize is the side of one image in pixels.
    void Create(const XHSTRU_TOOLBAR_BUTTON* buttons, size_t count, const QStringList& images,
                int imageSize, StringLoader loadString);

    // The tool tip of the first entry with that command and a text number
    // (at most 63 characters); the empty text when there is none.
    QString GetInfoTip(int command) const;

    // XH_TBSTATE_ENABLED or XH_TBSTATE_INDETERMINATE for every button of the
    // command.
    void SetState(int command, uint8_t state);
    bool IsEnabled(int command) const;

    // The size the buttons need: the right edge of the last one plus 2, and
    // its height plus 2. Known after Create.
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }

signals:
    void commandTriggered(int command);

private:
    const XHSTRU_TOOLBAR_BUTTON* m_pButtons = nullptr;
    size_t m_nButtons = 0;
    StringLoader m_loadString;
    std::multimap<int, QAction*> m_actions;  // by command
    int m_iWidth = 0;
    int m_iHeight = 0;
};
