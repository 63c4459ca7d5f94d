// The reference of bench/first_paint.py: the least a Qt program does to show a JPEG. QImageReader
// (Qt's JPEG plug-in over the same libjpeg) reads the file, a QLabel in a scroll area shows it. The
// end of the label's first paint goes to stderr as "first-paint-ns <CLOCK_MONOTONIC>".
#include <QApplication>
#include <QEvent>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <cstdio>
#include <ctime>

namespace {

class TFirstPaint : public QObject {
public:
    explicit TFirstPaint(QWidget* Label) : FLabel(Label) { FLabel->installEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched != FLabel || Event->type() != QEvent::Paint)
            return false;
        FLabel->removeEventFilter(this);
        QCoreApplication::sendEvent(FLabel, Event);
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::fprintf(stderr, "first-paint-ns %lld\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
        std::fflush(stderr);
        return true;
    }

private:
    QWidget* FLabel;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: minimal_viewer FILE.jpg\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setAllocationLimit(0);  // a 24-megapixel photo is above Qt's default limit
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.errorString()));
        return 1;
    }
    QScrollArea area;
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(image));
    area.setWidget(label);
    TFirstPaint report(label);
    area.resize(1200, 800);
    area.show();
    return app.exec();
}
