// Small pieces the options pages share: lists that carry a value per item,
// and edits that take digits only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/options_logic.h"

class QComboBox;
class QLineEdit;

// Appends the items, each carrying its value.
void XH_FillChoices(QComboBox* list, const std::vector<XHSTRU_CHOICE>& choices);
// Selects the item carrying the value; none when no item does.
void XH_SelectChoice(QComboBox* list, int32_t value);
// The value of the selected item, or `none` when no item is selected.
int32_t XH_SelectedChoice(const QComboBox* list, int32_t none);

// An edit that accepts digits only, showing the number.
QLineEdit* XH_NewNumberEdit(uint32_t value = 0);
void XH_SetNumber(QLineEdit* edit, uint32_t value);
