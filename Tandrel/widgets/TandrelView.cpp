#include "TandrelView.h"

#include "Tandrel/TandrelIds.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/com/ComError.h"

namespace tandrel {

CTandrelView::CTandrelView(QWidget* parent) : html_(new vm::ui::HtmlView(parent)) {
  html_->setObjectName(QStringLiteral("detailsPage"));
  // The page offers the browser's menu to nobody.
  html_->setContextMenuPolicy(Qt::NoContextMenu);
}

void CTandrelView::OnUpdate(vm::ui::View*, long hint, void* object) {
  if (hint != HINT_MACHINE_SELECTED) return;
  const auto* selection = static_cast<const MachineSelection*>(object);
  machine_ = selection != nullptr ? selection->machine : nullptr;
  manager_ = selection != nullptr ? selection->manager : nullptr;
  if (machine_ != nullptr && manager_ != nullptr) WriteDetailsPage();
}

void CTandrelView::WriteDetailsPage() {
  std::string html;
  try {
    html = DetailsPageHtml(*machine_, manager_);
  } catch (const vm::com::ComError& error) {
    veld::MessageBoxRequest request;
    request.text = error.Text();
    veld::GetUiPort().MessageBox(request);
    return;
  }
  // A page that cannot be written leaves the view on whatever its file holds.
  page_.Write(html);
  if (!page_.Path().empty()) html_->Navigate(page_.Path().string());
}

}  // namespace tandrel
