/*
 * Builds one menu bar from MENU_ITEMS, opening a new popup whenever an item's popup title differs
 * from the one before, so the items of one popup must stay adjacent. Each action reports its id
 * through onCommand and is kept by id, so EnableMenuItem can change it later.
 */
#include "ui/MainMenu.h"

#include "res/ResourceIds.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

struct MenuItem {
    const char* popup;
    const char* text;
    int id;
    bool enabled;
};

// In bar order.
constexpr MenuItem MENU_ITEMS[] = {
    {"&File", "&Record to file...", ID_FILE_RECORD, true},
    {"&File", "&Stop recording", ID_FILE_STOP_RECORDING, false},
    {"&File", "E&xit", ID_APP_EXIT, true},
    {"&Bidirectional", "Check for &bidirectional mode support", ID_BIDIR_TEST, true},
    {"&Bidirectional", "&In/Out", ID_BIDIR_INOUT, false},
    {"&Options", "Change &parallel port", ID_OPTIONS_PORT, true},
    {"&Options", "Show/Hide pins &numbers", ID_OPTIONS_PINNUMBERS, true},
    {"&Options", "Pin na&mes...", ID_OPTIONS_PINNAMES, true},
    {"&Options", "Port &test...", ID_PORT_TEST, true},
    {"&Help", "&Contents", ID_HELP_CONTENTS, true},
    {"&Help", "&About Kelvaro", ID_HELP_ABOUT, true},
};

} // namespace

MainMenu::MainMenu(QWidget* window, std::function<void(int)> onCommand)
    : m_bar(new QMenuBar(window))
{
    // One bar for all popups: Alt and the arrow keys walk a single bar only.
    QMenu* popup = nullptr;
    const char* popupTitle = nullptr;
    for (const MenuItem& item : MENU_ITEMS) {
        // Titles are compared by text, not by pointer; a title that comes back after another would
        // make a second popup of the same name.
        if (!popupTitle || qstrcmp(popupTitle, item.popup) != 0) {
            popupTitle = item.popup;
            popup = m_bar->addMenu(QString::fromLatin1(item.popup));
        }
        QAction* action = popup->addAction(QString::fromLatin1(item.text));
        action->setEnabled(item.enabled);
        const int id = item.id;
        QObject::connect(action, &QAction::triggered, window, [onCommand, id] { onCommand(id); });
        // Actions are kept one per id; EnableMenuItem does nothing for an id that finds no action.
        m_actions.insert(id, action);
    }
}

void MainMenu::EnableMenuItem(int id, bool enabled)
{
    if (QAction* action = m_actions.value(id))
        action->setEnabled(enabled);
}
