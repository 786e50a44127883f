// The demo's game: a window titled by the game's name (its install folder's
// name) showing the start argument it received, decoded, and the same written
// to "demo-game.txt" in its folder for the demo's report. The token itself is
// never shown or written, only whether one came.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// "p @<Base64 of a query>" arrives as the two words "p" and "@...".
QUrlQuery DecodeStartArgument(const QStringList& args, QString* raw) {
  for (int i = 1; i < args.size(); ++i) {
    if (!args[i].startsWith('@')) continue;
    const QByteArray text = QByteArray::fromBase64(args[i].mid(1).toLatin1());
    *raw = QString::fromUtf8(text);
    return QUrlQuery(*raw);
  }
  return QUrlQuery();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
  const QString game = QDir(folder).dirName();
  QString raw;
  const QUrlQuery query = DecodeStartArgument(app.arguments(), &raw);
  // The long form names the account in "token" and carries the login token in "code".
  const QString account = query.queryItemValue("token");
  const bool token = !query.queryItemValue("code").isEmpty();
  const QStringList lines = {
      "game=" + game,
      "argument=" + QString(raw.isEmpty() ? "none" : "received"),
      "tvid=" + query.queryItemValue("tvid"),
      "version=" + query.queryItemValue("version"),
      "account=" + account,
      "token=" + QString(token ? "yes" : "no"),
  };
  QSaveFile out(folder + "/demo-game.txt");
  if (out.open(QIODevice::WriteOnly)) {
    out.write((lines.join('\n') + '\n').toUtf8());
    out.commit();
  }

  QWidget window;
  window.setWindowTitle(game);
  window.resize(480, 260);
  window.setStyleSheet("QWidget { background: #1d2a3a; color: #e8eef5; font-size: 15px; }");
  auto* layout = new QVBoxLayout(&window);
  auto* title = new QLabel(game);
  title->setStyleSheet("font-size: 24px; font-weight: bold;");
  layout->addWidget(title);
  layout->addWidget(new QLabel(raw.isEmpty() ? QString("启动参数：无") : QString("启动参数：已收到")));
  layout->addWidget(new QLabel("渠道 (tvid)：" + query.queryItemValue("tvid")));
  layout->addWidget(new QLabel("版本 (version)：" + query.queryItemValue("version")));
  layout->addWidget(new QLabel("帐号：" + (account.isEmpty() ? QString("（未登录）") : account)));
  layout->addWidget(new QLabel(token ? QString("登录令牌：已收到") : QString("登录令牌：无")));
  layout->addStretch();
  window.show();
  return app.exec();
}
