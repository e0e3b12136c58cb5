// Popup menus.
#include <QAction>
#include <QMenu>
#include <QTimer>

#include "vcl/Menus.h"
#include "vcl/qt/QtBackend.h"
#include "vcl/qt/QtCalls.h"

namespace vclqt {
namespace {

class TQtPopupMenu : public TMenuPeer {
 public:
  explicit TQtPopupMenu(TPopupMenu& menu) : menu_(menu) {}

  void Popup(int x, int y) override {
    QMenu menu;
    const std::vector<std::string> captions = menu_.DisplayCaptions();
    std::vector<TMenuItem*> items;
    std::size_t shown = 0;
    for (int i = 0; i < menu_.Count(); ++i) {
      TMenuItem* item = menu_.Items(i);
      if (!item->Visible()) continue;
      QAction* action = menu.addAction(ToQt(captions[shown++]));
      action->setEnabled(item->Enabled());
      action->setData(static_cast<int>(items.size()));
      items.push_back(item);
    }
    QPoint at(x, y);
    if (menu_.Alignment() == TPopupAlignment::paRight)
      at.rx() -= menu.sizeHint().width();
    else if (menu_.Alignment() == TPopupAlignment::paCenter)
      at.rx() -= menu.sizeHint().width() / 2;
    QAction* chosen = Calls().ExecMenu(menu, at);
    if (chosen == nullptr) return;  // dismissed
    // The item's command comes once the menu has closed and the event that
    // opened it is done, from the queue; it is dropped when the menu has
    // gone meanwhile.
    TMenuItem* item = items[static_cast<std::size_t>(chosen->data().toInt())];
    QTimer::singleShot(0, &guard_, [item] { CatchPoint(item, [item] { item->Click(); }); });
  }

 private:
  TPopupMenu& menu_;
  QObject guard_;
};

}  // namespace

std::unique_ptr<TMenuPeer> TQtToolkit::NewPopupMenuPeer(TPopupMenu& menu) {
  return std::make_unique<TQtPopupMenu>(menu);
}

}  // namespace vclqt
