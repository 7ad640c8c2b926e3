#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/desktop_shell.h"
#include "app/shell_paths.h"
#include "app/text.h"
#include "app/toolbar.h"
#include "app/translate.h"
#include "app/win_app.h"
#include "engine/browser/browser_pool.h"
#include "engine/browser/browser_process.h"
#include "engine/convert_thread.h"
#include "engine/scheduler.h"
#include "imaging/wmf_encoder.h"
#include "ui/about_dialog.h"
#include "ui/command_ids.h"
#include "ui/image_preview.h"
#include "ui/main_menu.h"
#include "ui/message_box.h"
#include "ui/string_table.h"
#include "ui/task_list_saver.h"

namespace {

constexpr int kMinWidth = 580;
constexpr int kMinHeight = 400;
constexpr int kMargin = 5;
// How long closing waits for runs to answer their stop before it ends the
// browsers, which makes every call still waiting on them fail at once.
constexpr std::chrono::seconds kStopGrace{3};

}  // namespace

CPageloomDlg::CPageloomDlg(XHSTRU_SETTINGS* settings, QWidget* parent)
    : QMainWindow(parent),
      m_pSettings(settings),
      m_pPool(std::make_unique<CXH_BrowserPool>()),
      m_pRunner(std::make_unique<CXH_ConvertRunner>(m_pPool.get())) {
    XHSTRU_SCHEDULER_VIEW view;
    view.RefreshTaskRow = [this](XHSTRU_CONVERT_ITEM* task, size_t row) {
        RefreshTaskRow(task, row);
    };
    // The scheduler asks for the status line for every run it sees end; it
    // is counted once, after the pass.
    view.RefreshStatusLine = [this] { m_bStatusLineDue = true; };
    view.OpenFile = [](const std::u16string& file) { XH_OpenURL(file); };
    view.OpenFolder = [](const std::u16string& folder) { XH_OpenURL(folder); };
    m_pScheduler = std::make_unique<CXH_Scheduler>(m_pSettings, m_pRunner.get(), view);
    ConfigureBrowsers();

    setWindowIcon(QIcon(QStringLiteral(":/icons/org.pageloom.Pageloom.svg")));
    setAcceptDrops(true);
    m_menuActions = XH_CreateMainMenu(menuBar(), [this](int command) { OnCommand(command); });
    // The Help entries open the documents and pages of the link table; an
    // entry the table has no link for is not shown.
    for (int command : XH_HELP_LINK_COMMANDS) {
        const CXH_WinApp* app = XH_GetApp();
        m_menuActions.at(command)->setVisible(app && app->HasLink(static_cast<uint32_t>(command)));
    }

    m_pToolbar = new CXH_Toolbar(this);
    m_pToolbar->Create(g_aMainToolbar, std::size(g_aMainToolbar), XH_MainToolbarImages(), 24,
                       XH_LoadString);
    connect(m_pToolbar, &CXH_Toolbar::commandTriggered, this, &CPageloomDlg::OnCommand);
    addToolBar(Qt::TopToolBarArea, m_pToolbar);

    CreateTaskList();
    RestoreTaskList();
    iCurItem = -1;
    // Repeat the order of the last click on a column: its direction is the
    // opposite of the flag that click left behind.
    const int column = m_pSettings->iSortItem;
    if (column >= 0 && column < XH_COLUMN_COUNT) {
        SortRows(column, m_pSettings->baColSortDesc[column] == 0 ? 1 : 0);
    }
    UpdateCommandStates();
    setWindowTitle(XH_GetProgramName());

    m_pSaver = std::make_unique<CXH_TaskListSaver>(GetConfigFilePath());
    m_uiListState = XH_TaskListState(m_tasks.Items(), m_pSettings->zOutput.uiNumberPos);
    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, &CPageloomDlg::WriteListCopy);

    connect(&m_timer, &QTimer::timeout, this, &CPageloomDlg::OnTimer);
    m_timer.start(500);
    RestoreWindowSize();
    SetScreenMetrics();
    m_menuActions.at(XH_CMD_AUTO_UPDATE)->setChecked((m_pSettings->uiFlags & 2) != 0);
    ShowPreviewPane(m_pSettings->zView.bPreview != 0);
    bInitialized = true;
}

// The browsers of the runs: local ones, and the remote endpoints of the
// settings, as the batch program takes them. Entries that cannot be used
// (a bad address, a token that cannot be read) are said once, after the
// window shows, and the runs then use local browsers only.
void CPageloomDlg::ConfigureBrowsers() {
    std::string error;
    if (XH_ConfigureBrowserPool(*m_pSettings, m_pPool.get(), &error)) {
        return;
    }
    const QString text = XH_Tr(
                             "The remote browsers of the settings cannot be used; the pages "
                             "are converted by this computer's browsers.") +
                         QStringLiteral("\n\n") + QString::fromStdString(error);
    QTimer::singleShot(0, this, [this, text] { XH_ShowWarning(this, text); });
}

CPageloomDlg::~CPageloomDlg() {
    // Hiding lays the list out once more, which reads the records: it must
    // happen while they exist, not when the widgets go after them.
    hide();
    StopRunsAndWait();
    // The last copy is written here, in full; one still waiting is dropped.
    m_saveTimer.stop();
    m_pSaver.reset();
    SaveTaskList();
}

void CPageloomDlg::CreateTaskList() {
    auto* central = new QWidget(this);
    m_pModel = new CXH_TaskModel([this] { return m_pScheduler->GetDotCounter(); }, this);
    m_pList = new QTreeView(central);
    m_pList->setModel(m_pModel);
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setAlternatingRowColors(true);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setIconSize(XH_ROW_ICON_SIZE);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pList->setTextElideMode(Qt::ElideMiddle);

    QHeaderView* header = m_pList->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < XH_COLUMN_COUNT; ++i) {
        header->resizeSection(i, m_pSettings->iaColWidth[i]);
    }
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (column >= 0 && column < XH_COLUMN_COUNT) {
            m_pSettings->iaColWidth[column] = width;
        }
    });
    connect(header, &QHeaderView::sectionClicked, this, &CPageloomDlg::SortTaskList);
    connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CPageloomDlg::OnTaskItemChanged);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CPageloomDlg::ShowTaskMenu);

    m_pStatusLabel = new QLabel(XH_Tr("Total: 0 Completed: 0"), central);

    // The preview keeps its width when the window grows; the list takes the
    // rest.
    m_pSplitter = new QSplitter(Qt::Horizontal, central);
    m_pSplitter->setChildrenCollapsible(false);
    m_pPreview = new CXH_ImagePreview;
    m_pSplitter->addWidget(m_pList);
    m_pSplitter->addWidget(m_pPreview);
    m_pPreview->hide();
    connect(this, &CPageloomDlg::currentTaskChanged, m_pPreview, &CXH_ImagePreview::ShowTask);
    m_pSplitter->setStretchFactor(0, 1);
    m_pSplitter->setStretchFactor(1, 0);
    connect(m_pSplitter, &QSplitter::splitterMoved, this, [this] {
        if (m_pPreview->isVisible()) {
            m_pSettings->zView.iPreviewWidth = m_pPreview->width();
        }
    });

    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addWidget(m_pSplitter, 1);
    layout->addWidget(m_pStatusLabel);
    setCentralWidget(central);
}

void CPageloomDlg::RestoreWindowSize() {
    const int minWidth = std::max(m_pToolbar->GetWidth(), kMinWidth);
    setMinimumSize(minWidth, kMinHeight);
    const XHSTRU_RECT& r = m_pSettings->zWinRect;
    QSize size(std::max(r.right - r.left, minWidth), std::max(r.bottom - r.top, kMinHeight));
    // Only the size comes back; the window opens centred on its screen, and
    // never larger than that screen.
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        size = size.boundedTo(area.size()).expandedTo(minimumSize());
        resize(size);
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        resize(size);
    }
    if (m_pSettings->bMaxed) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void CPageloomDlg::SetScreenMetrics() {
    // Enhanced metafiles measure their frame against the screen the window
    // is on, as a drawing made on this display would.
    QScreen* s = screen();
    if (!s) {
        return;
    }
    const QSizeF millimetres = s->physicalSize();
    const QSize pixels = s->size() * s->devicePixelRatio();
    if (millimetres.width() < 1 || millimetres.height() < 1 || pixels.isEmpty()) {
        return;
    }
    XH_SetScreenMetrics({static_cast<int32_t>(std::lround(millimetres.width())),
                         static_cast<int32_t>(std::lround(millimetres.height())), pixels.width(),
                         pixels.height()});
}

std::vector<XH_RowRange> CPageloomDlg::SelectedRanges() const {
    // The selection model keeps ranges, not rows; they are read as they
    // are, sorted and joined, never row by row.
    const QItemSelection selection = m_pList->selectionModel()->selection();
    std::vector<XH_RowRange> ranges;
    ranges.reserve(static_cast<size_t>(selection.size()));
    for (const QItemSelectionRange& range : selection) {
        if (range.isValid()) {
            ranges.emplace_back(range.top(), range.bottom());
        }
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<XH_RowRange> joined;
    for (const XH_RowRange& range : ranges) {
        if (!joined.empty() && range.first <= joined.back().second + 1) {
            joined.back().second = std::max(joined.back().second, range.second);
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

std::vector<bool> CPageloomDlg::GetSelection() const {
    std::vector<bool> selected(GetRows().size());
    for (const auto& [first, last] : SelectedRanges()) {
        std::fill(selected.begin() + first, selected.begin() + last + 1, true);
    }
    return selected;
}

int CPageloomDlg::FirstSelectedRow() const {
    const std::vector<XH_RowRange> ranges = SelectedRanges();
    return ranges.empty() ? -1 : ranges.front().first;
}

QAction* CPageloomDlg::GetMenuAction(int command) const {
    auto it = m_menuActions.find(command);
    return it == m_menuActions.end() ? nullptr : it->second;
}

void CPageloomDlg::InsertTaskRow(XHSTRU_CONVERT_ITEM* task) {
    InsertTaskRows({task});
}

void CPageloomDlg::InsertTaskRows(const std::vector<XHSTRU_CONVERT_ITEM*>& tasks) {
    if (tasks.empty()) {
        return;
    }
    m_pModel->AppendRows(tasks);
    RefreshStatusLine();
    emit taskListChanged();
}

void CPageloomDlg::RefreshTaskRow(XHSTRU_CONVERT_ITEM*, size_t row) {
    m_pModel->MarkRowChanged(row);
}

void CPageloomDlg::RefreshStatusLine() {
    m_bStatusLineDue = false;
    m_pStatusLabel->setText(XH_FormatStatusLine(m_tasks.Count(), m_tasks.CountCompleted()));
}

void CPageloomDlg::FlushRowChanges() {
    if (m_pModel->FlushChanges()) {
        // A status that changed may change what the commands allow for the
        // selected rows, not only a change of the selection.
        UpdateCommandStates();
        NoteCurrentTask();
        m_bStatusLineDue = true;
        emit taskListChanged();
    }
    if (m_bStatusLineDue) {
        RefreshStatusLine();
    }
}

void CPageloomDlg::SelectedStatusesChanged() {
    m_pModel->RowsChanged(SelectedRanges());
    UpdateCommandStates();
    NoteCurrentTask();
    if (m_bStatusLineDue) {
        RefreshStatusLine();
    }
    emit taskListChanged();
}

void CPageloomDlg::NoteCurrentTask() {
    XHSTRU_CONVERT_ITEM* task = CurrentTask();
    const uint32_t status = task ? task->uiStatus.load() : 0;
    if (task != m_pToldTask || status != m_uiToldStatus) {
        m_pToldTask = task;
        m_uiToldStatus = status;
        emit currentTaskChanged(task);
    }
}

XHSTRU_SELECTION_STATE CPageloomDlg::GetSelectionState() const {
    XHSTRU_SELECTION_STATE state;
    state.nRows = GetRows().size();
    if (const XHSTRU_CONVERT_ITEM* current = CurrentTask()) {
        state.bHasCurrent = true;
        state.uiCurrentStatus = current->uiStatus;
    }
    const std::vector<XH_RowRange> selected = SelectedRanges();
    for (const auto& [first, last] : selected) {
        state.nSelected += static_cast<size_t>(last - first + 1);
    }
    if (state.nSelected == 1) {
        state.uiSelectedStatus = m_pModel->Task(selected.front().first)->uiStatus;
    }
    return state;
}

void CPageloomDlg::UpdateCommandStates() {
    const XHSTRU_SELECTION_STATE state = GetSelectionState();
    for (const auto& [command, action] : m_menuActions) {
        action->setEnabled(XH_IsCommandEnabled(command, state));
    }
    for (const XHSTRU_TOOLBAR_BUTTON& button : g_aMainToolbar) {
        if (button.idCommand != 0) {
            m_pToolbar->SetState(button.idCommand, XH_IsCommandEnabled(button.idCommand, state)
                                                       ? XH_TBSTATE_ENABLED
                                                       : XH_TBSTATE_INDETERMINATE);
        }
    }
}

void CPageloomDlg::OnTaskItemChanged(const QItemSelection& selected, const QItemSelection&) {
    if (m_bBulkSelect) {
        return;
    }
    // The row the user selected last becomes the current one: the focused
    // row when it is among the rows just selected, else the lowest of them.
    const int focused = m_pList->currentIndex().row();
    int newest = -1;
    bool focusedIsNew = false;
    for (const QItemSelectionRange& range : selected) {
        newest = std::max(newest, range.bottom());
        focusedIsNew = focusedIsNew || (focused >= range.top() && focused <= range.bottom());
    }
    if (newest >= 0) {
        iCurItem = focusedIsNew ? focused : newest;
    } else {
        iCurItem = FirstSelectedRow();
    }
    UpdateCommandStates();
    NoteCurrentTask();
}

void CPageloomDlg::ApplySelection(const QItemSelection& selection,
                                  QItemSelectionModel::SelectionFlags command,
                                  const std::vector<bool>& before) {
    m_bBulkSelect = true;
    m_pList->selectionModel()->select(selection, command);
    m_bBulkSelect = false;
    iCurItem = XH_CurrentRowAfterChange(iCurItem, before, GetSelection());
    UpdateCommandStates();
    NoteCurrentTask();
}

void CPageloomDlg::ShowTaskMenu(const QPoint& position) {
    if (!m_pList->indexAt(position).isValid()) {
        return;
    }
    std::map<int, QAction*> actions;
    std::unique_ptr<QMenu> menu(XH_CreateTaskMenu(this, actions));
    const XHSTRU_SELECTION_STATE state = GetSelectionState();
    for (const auto& [command, action] : actions) {
        action->setEnabled(XH_IsTaskMenuCommandEnabled(command, state));
    }
    if (QAction* chosen = menu->exec(m_pList->viewport()->mapToGlobal(position))) {
        OnCommand(chosen->data().toInt());
    }
}

void CPageloomDlg::SortRows(int column, int32_t flag) {
    m_uiSortParam = XH_MakeSortParam(column, flag);
    const std::vector<int> newRow = m_pModel->Sort(m_uiSortParam);
    // The current row stays with its task, wherever the task moves; as a
    // plain row number it would point at another task after sorting.
    if (iCurItem >= 0 && static_cast<size_t>(iCurItem) < newRow.size()) {
        iCurItem = newRow[iCurItem];
    }
    m_pList->header()->setSortIndicator(
        column, (m_uiSortParam >> 16) == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_pList->header()->setSortIndicatorShown(true);
}

void CPageloomDlg::SortTaskList(int column) {
    if (column < 0 || column >= XH_COLUMN_COUNT) {
        return;
    }
    m_pSettings->iSortItem = column;
    int32_t& flag = m_pSettings->baColSortDesc[column];
    SortRows(column, flag);
    flag = flag == 0 ? 1 : 0;
}

void CPageloomDlg::OnCommand(int command) {
    switch (command) {
        case XH_CMD_ADD_URLS:
            return OnAddURLs();
        case XH_CMD_ADD_FILES:
            return OnAddFiles();
        case XH_CMD_LOAD_LIST:
            return OnLoadList();
        case XH_CMD_SAVE_LIST:
            return OnSaveList();
        case XH_CMD_EXIT:
            close();
            return;
        case XH_CMD_COPY_URL:
            return OnCopyURL();
        case XH_CMD_SELECT_ALL:
            return OnSelectAll();
        case XH_CMD_INVERT_SELECTION:
            return OnInvertSelection();
        case XH_CMD_DELETE:
            return OnDelete();
        case XH_CMD_START:
            return OnStart();
        case XH_CMD_START_AGAIN:
            return OnStartAgain();
        case XH_CMD_STOP:
            return OnStop();
        case XH_CMD_OPEN_FOLDER:
            return OnOpenFolder();
        case XH_CMD_VIEW_IMAGE:
            return OnViewImage();
        case XH_CMD_OPEN_URL:
            return OnOpenURL();
        case XH_CMD_OPTIONS:
            return OnOptions();
        case XH_CMD_AUTO_UPDATE:
            return OnAutoUpdate();
        case XH_CMD_ABOUT:
            return OnAbout();
        case XH_CMD_VIEW_PREVIEW:
            return ShowPreviewPane(m_pSettings->zView.bPreview == 0);
        default:
            return OnHelp(command);
    }
}

void CPageloomDlg::OnTimer() {
    if (m_bRunsStopped) {
        return;
    }
    m_pScheduler->Tick(GetRows());
    FlushRowChanges();
    m_tasks.FreeEndedRuns();
    XH_ReapOrphans();
    const uint64_t state = XH_TaskListState(m_tasks.Items(), m_pSettings->zOutput.uiNumberPos);
    if (state != m_uiListState) {
        m_uiListState = state;
        MarkListChanged();
    }
}

void CPageloomDlg::MarkListChanged() {
    // The first change after a quiet second is written at once; later ones
    // wait for the second to pass, so a burst costs one more write.
    if (!m_pSaver || m_saveTimer.isActive()) {
        return;
    }
    using namespace std::chrono;
    const auto wait = duration_cast<milliseconds>(m_tmListSaved + seconds(1) - steady_clock::now());
    m_saveTimer.start(std::max<int>(0, static_cast<int>(wait.count())));
}

void CPageloomDlg::WriteListCopy() {
    m_tmListSaved = std::chrono::steady_clock::now();
    m_uiListState = XH_TaskListState(m_tasks.Items(), m_pSettings->zOutput.uiNumberPos);
    m_zSavedList = XH_SavedTasks(m_tasks.Items(), &m_zSavedList);
    m_pSaver->Save(m_zSavedList, m_pSettings->zOutput.uiNumberPos);
}

void CPageloomDlg::OnStart() {
    m_pScheduler->Start(GetRows(), GetSelection());
    SelectedStatusesChanged();
}

void CPageloomDlg::OnStartAgain() {
    m_pScheduler->StartAgain(GetRows(), GetSelection());
    SelectedStatusesChanged();
}

void CPageloomDlg::OnStop() {
    m_pScheduler->Stop(GetRows(), GetSelection());
    SelectedStatusesChanged();
}

void CPageloomDlg::OnAutoUpdate() {
    m_pSettings->uiFlags ^= 2;
    m_menuActions.at(XH_CMD_AUTO_UPDATE)->setChecked((m_pSettings->uiFlags & 2) != 0);
}

void CPageloomDlg::ShowPreviewPane(bool shown) {
    m_pSettings->zView.bPreview = shown ? 1 : 0;
    m_menuActions.at(XH_CMD_VIEW_PREVIEW)->setChecked(shown);
    if (shown == !m_pPreview->isHidden()) {
        return;
    }
    m_pPreview->setVisible(shown);
    if (shown) {
        // The window's width, which is known before its layout has run.
        const int total = width() - 2 * kMargin;
        const int pane = std::clamp(m_pSettings->zView.iPreviewWidth, m_pPreview->minimumWidth(),
                                    std::max(m_pPreview->minimumWidth(), total / 2));
        m_pSplitter->setSizes({std::max(1, total - pane), pane});
    }
}

void CPageloomDlg::OnHelp(int command) {
    if (const CXH_WinApp* app = XH_GetApp()) {
        app->OpenLink(static_cast<uint32_t>(command));
    }
}

void CPageloomDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CPageloomDlg::StopRunsAndWait() {
    if (m_bRunsStopped) {
        return;
    }
    m_bRunsStopped = true;
    m_timer.stop();
    for (const auto& task : m_tasks.Items()) {
        if (task->uiStatus == XHSTATUS_PROCESSING && task->bStopRequest == 0) {
            m_closedRuns.push_back(task.get());
        }
    }
    m_tasks.StopAllRuns();
    // Runs answer a stop within about a second. One that does not (a
    // browser that hangs) must not hold the program open: its browser is
    // ended, which ends the run.
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    while (m_pRunner->Running() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pPool->Shutdown();
    m_pRunner->Shutdown();
    m_tasks.FreeEndedRuns();
}

void CPageloomDlg::closeEvent(QCloseEvent* event) {
    // Nothing runs once the window has gone; the runs still going are
    // stopped and awaited with the window already out of sight.
    hide();
    StopRunsAndWait();
    event->accept();
}

void CPageloomDlg::keyPressEvent(QKeyEvent* event) {
    // Escape and Return never close the window or start anything.
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            QMainWindow::keyPressEvent(event);
    }
}

void CPageloomDlg::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Only the size the user gives a normal window is kept; maximising,
    // minimising and moving leave it as it was.
    if (bInitialized && isVisible() && windowState() == Qt::WindowNoState) {
        const QRect r = geometry();
        m_pSettings->zWinRect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
}

void CPageloomDlg::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && bInitialized) {
        const Qt::WindowStates state = windowState();
        m_pSettings->bMaxed =
            (state & Qt::WindowMaximized) && !(state & Qt::WindowMinimized) ? 1 : 0;
    }
}
