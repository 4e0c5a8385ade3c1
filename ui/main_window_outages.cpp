// MainWindow: the window of every host's outages.
#include "ui/main_window.h"
#include "ui/outages_window.h"

#include "targets/target_store.h"

void MainWindow::showOutages()
{
    // outagesWindow_ keeps a single instance: a second request raises the open window instead of
    // opening another.
    if (outagesWindow_) {
        outagesWindow_->Raise();
        return;
    }
    const TargetStore::Targets targets = targets_->targets();
    // When the store holds no target list, the window opens with an empty one.
    auto* window = new OutagesWindow(this, targets ? *targets : std::vector<Target>{}, database_, themeManager_);
    outagesWindow_ = window;
    window->Show();
}
