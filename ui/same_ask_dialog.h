// The duplicate question: a text being added is already a task. Replace,
// Skip or Cancel, optionally for every further conflict of the command.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QCheckBox;

class CXH_SameAsk : public QDialog {
    Q_OBJECT
public:
    // kind: XH_KIND_FILE or XH_KIND_URL; existing: the text of the task
    // already in the list.
    CXH_SameAsk(uint32_t kind, const std::u16string& existing, QWidget* parent);

    // XH_ANSWER_REPLACE, XH_ANSWER_SKIP or XH_ANSWER_CANCEL.
    uint32_t GetAnswer() const { return m_uiAnswer; }
    // "Do this for next conflicts" as it was when the dialog closed.
    bool IsApplyToAll() const { return m_bApplyToAll; }

    // Escape and the close box answer Cancel.
    void reject() override;

private:
    void Answer(uint32_t answer);

    QCheckBox* m_pApplyBox;
    uint32_t m_uiAnswer;
    bool m_bApplyToAll = false;
};
