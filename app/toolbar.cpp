#include "app/toolbar.h"

#include <QAction>
#include <QIcon>
#include <QToolButton>

CXH_Toolbar::CXH_Toolbar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Each button keeps the style its entry gives it; the toolbar's own
    // style would otherwise be applied to every button.
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void CXH_Toolbar::Create(const XHSTRU_TOOLBAR_BUTTON* buttons, size_t count,
                         const QStringList& images, int imageSize, StringLoader loadString) {
    m_pButtons = buttons;
    m_nButtons = count;
    m_loadString = std::move(loadString);
    setIconSize(QSize(imageSize, imageSize));

    QWidget* last = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const XHSTRU_TOOLBAR_BUTTON& entry = buttons[i];
        if (entry.fsStyle & XH_BTNS_SEP) {
            addSeparator();
            continue;
        }
        auto* action = new QAction(this);
        if (entry.iBitmap >= 0 && entry.iBitmap < images.size()) {
            action->setIcon(QIcon(images[entry.iBitmap]));
        }
        const QString text =
            entry.uiTextId != 0 && m_loadString ? m_loadString(entry.uiTextId) : QString();
        action->setText(text);
        action->setToolTip(GetInfoTip(entry.idCommand));
        action->setEnabled(entry.fsState != XH_TBSTATE_INDETERMINATE);
        const int command = entry.idCommand;
        connect(action, &QAction::triggered, this,
                [this, command] { emit commandTriggered(command); });

        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(iconSize());
        button->setToolButtonStyle(entry.bShowText == 1 && !text.isEmpty()
                                       ? Qt::ToolButtonTextBesideIcon
                                       : Qt::ToolButtonIconOnly);
        addWidget(button);
        m_actions.emplace(command, action);
        last = button;
    }

    // The toolbar's width is what its buttons need, so the window can keep
    // every button visible.
    const QSize hint = sizeHint();
    m_iWidth = last ? hint.width() + 2 : 0;
    m_iHeight = last ? hint.height() + 2 : 0;
}

QString CXH_Toolbar::GetInfoTip(int command) const {
    for (size_t i = 0; i < m_nButtons; ++i) {
        const XHSTRU_TOOLBAR_BUTTON& entry = m_pButtons[i];
        if (entry.idCommand == command && entry.uiTextId != 0 && m_loadString) {
            return m_loadString(entry.uiTextId).left(63);
        }
    }
    return QString();
}

void CXH_Toolbar::SetState(int command, uint8_t state) {
    auto [first, end] = m_actions.equal_range(command);
    for (auto it = first; it != end; ++it) {
        it->second->setEnabled(state != XH_TBSTATE_INDETERMINATE);
    }
}

bool CXH_Toolbar::IsEnabled(int command) const {
    auto it = m_actions.find(command);
    return it != m_actions.end() && it->second->isEnabled();
}
