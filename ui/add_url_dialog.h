// The "Add URL(s)" dialog: web addresses typed one per line, checked when
// the user confirms, and the "Start convert immediately" choice.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QPlainTextEdit;

// The lines of the text, in order, as typed (blanks kept). Lines end at a
// line feed, with or without a carriage return before it; the last line
// needs neither. Empty lines, and lines that begin with a carriage return
// or a line feed, are left out.
std::vector<std::u16string> XH_SplitURLLines(std::u16string_view text);

// The position (from 0) of the first line that is not a web address
// ("http://" or "https://" in any case), or -1 when all are.
int XH_FindInvalidURLLine(const std::vector<std::u16string>& lines);

// The warning for that line: its number among the kept lines, from 1.
QString XH_InvalidURLMessage(int lineNumber, const std::u16string& line);

class CXH_AddURL : public QDialog {
    Q_OBJECT
public:
    // bStartNow: the setting that holds the check box's last state; read now,
    // written when the dialog is confirmed.
    CXH_AddURL(int32_t* bStartNow, QWidget* parent);

    // The accepted lines, once the dialog has been confirmed.
    const std::vector<std::u16string>& GetLines() const { return m_lines; }

    void accept() override;

private:
    int32_t* m_pStartNow;
    QPlainTextEdit* m_pEdit;
    QCheckBox* m_pStartBox;
    std::vector<std::u16string> m_lines;
};
