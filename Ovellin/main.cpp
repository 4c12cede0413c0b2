// Entry point of the Ovellin application.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ovellin");
    QLabel label(QStringLiteral("Ovellin"));
    label.setTextFormat(Qt::PlainText);
    label.resize(320, 120);
    label.show();
    return app.exec();
}
