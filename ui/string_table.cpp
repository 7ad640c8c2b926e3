#include "ui/string_table.h"

#include "app/translate.h"

QString XH_LoadString(uint32_t id) {
    switch (id) {
        case XH_IDS_ABOUT_BOX:
            return XH_Tr("&About Rastermill...");
        case XH_IDS_ADD_URLS:
            return XH_Tr("Add URL(s)");
        case XH_IDS_ADD_FILES:
            return XH_Tr("Add File(s)");
        case XH_IDS_START:
            return XH_Tr("Start");
        case XH_IDS_STOP:
            return XH_Tr("Stop");
        case XH_IDS_OPEN_FOLDER:
            return XH_Tr("Open Folder");
        case XH_IDS_VIEW_IMAGE:
            return XH_Tr("View Image");
        case XH_IDS_SAME_FILE:
            return XH_Tr("There is already a task item with same file name in the list:");
        case XH_IDS_SAME_URL:
            return XH_Tr("There is already a task item with same URL in the list:");
        case XH_IDS_LIST_SAVE_FAILED:
            return XH_Tr(
                "Can't save the URL list to this file, it's maybe opened by another program. "
                "please choose another filename.");
        case XH_IDS_BAD_FOLDER:
            return XH_Tr("The folder name is invalid. Please enter an valid folder.");
        case XH_IDS_CHOOSE_FOLDER:
            return XH_Tr("Please choose a folder path:");
        case XH_IDS_BAD_SIZE:
            return XH_Tr("Please enter an integer between 1 and 10000.");
        case XH_IDS_BAD_THREADS:
            return XH_Tr("Please enter an integer between 1 and 10.");
        case XH_IDS_OPTIONS:
            return XH_Tr("Options");
        default:
            return QString();
    }
}

QString XH_GetProgramName() {
    return XH_Tr("Rastermill");
}
