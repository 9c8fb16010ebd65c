#include "web_page.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

namespace vemo {

WebPage::WebPage(QWebEngineProfile* profile, UrlOpener open, QString serviceHost, QObject* parent)
    : QWebEnginePage(profile, parent), open_(std::move(open)), serviceHost_(std::move(serviceHost)) {
  // No page ever gets a second window: the system browser opens the URL.
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& req) {
    if (req.requestedUrl().isValid() && !req.requestedUrl().isEmpty()) open_(req.requestedUrl());
  });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool) {
  if (url.isEmpty()) return true;
  if (type != NavigationTypeLinkClicked) return true;
  if (url.host() == serviceHost_) return true;
  open_(url);
  return false;
}

bool WebPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue, QString* result) {
  QDialog dlg(QWebEngineView::forPage(this));
  dlg.setWindowTitle(QStringLiteral("Vemo"));
  auto* layout = new QVBoxLayout(&dlg);
  auto* label = new QLabel(msg);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* field = new QLineEdit(defaultValue);
  field->setFixedSize(280, 24);
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(QStringLiteral("好"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  layout->addWidget(buttons);
  if (dlg.exec() != QDialog::Accepted) return false;
  *result = field->text();
  return true;
}

}  // namespace vemo
