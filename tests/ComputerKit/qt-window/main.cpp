// A small Qt Widgets window that the desktop-control tests read through the
// accessibility bus: a form with a placeholder, a password, two equal
// buttons, a disabled one and named controls; with --percent-labels also
// buttons whose labels hold percent signs, one alone and two alike.
//   pellox-test-qt-window [--focus-button] [--percent-labels]
#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"pellox-test-window"_s);
    QWidget window;
    window.setWindowTitle(u"Pellox test window"_s);
    auto *form = new QFormLayout(&window);

    auto *invoice = new QLineEdit;
    invoice->setPlaceholderText(u"Invoice number"_s);
    invoice->setAccessibleName(u"Invoice number"_s);
    form->addRow(u"Invoice"_s, invoice);

    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName(u"Password"_s);
    password->setText(u"hunter2-secret"_s);
    form->addRow(u"Password"_s, password);

    auto *remember = new QCheckBox(u"Remember me"_s);
    form->addRow(remember);
    auto *first = new QPushButton(u"OK"_s);
    auto *second = new QPushButton(u"OK"_s);
    auto *send = new QPushButton(u"Send"_s);
    send->setEnabled(false);
    form->addRow(first, second);
    form->addRow(send);
    if (app.arguments().contains(u"--percent-labels"_s)) {
        form->addRow(new QPushButton(u"https%3A%2F%2Fexample.com"_s));
        form->addRow(new QPushButton(u"%1 of %2"_s), new QPushButton(u"%1 of %2"_s));
    }

    window.resize(420, 260);
    window.move(40, 40);
    window.show();
    if (app.arguments().contains(u"--focus-button"_s))
        first->setFocus();
    else
        password->setFocus();
    return app.exec();
}
