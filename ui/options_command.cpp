#include "ui/options_command.h"

#include "app/translate.h"
#include "settings/settings.h"
#include "ui/set_browser.h"
#include "ui/set_converter.h"
#include "ui/set_image.h"
#include "ui/set_output.h"

bool XH_RunOptions(QWidget* parent, XHSTRU_SETTINGS* settings) {
    CXH_Sheet sheet(XH_Tr("Options"), parent);
    auto* output = new CXH_SetOutput(settings);
    auto* image = new CXH_SetImage(settings);
    auto* browser = new CXH_SetBrowser(settings);
    auto* converter = new CXH_SetConverter(settings);
    sheet.AddPage(output, XH_Tr("Output"));
    sheet.AddPage(image, XH_Tr("Image"));
    sheet.AddPage(browser, XH_Tr("Browser"));
    sheet.AddPage(converter, XH_Tr("Converter"));
    if (sheet.exec() != QDialog::Accepted) {
        return false;
    }
    if (output->IsInitialized()) {
        output->CopyBack(settings);
    }
    if (image->IsInitialized()) {
        settings->zImage = image->GetValues();
    }
    if (browser->IsInitialized()) {
        settings->zBrowser = browser->GetValues();
    }
    if (converter->IsInitialized()) {
        settings->zConvert.uiMaxThreads = converter->GetValues().uiMaxThreads;
        settings->zConvert.uiDelayTime = converter->GetValues().uiDelayTime;
        settings->zConvert.uiSettle = converter->GetValues().uiSettle;
    }
    return true;
}
