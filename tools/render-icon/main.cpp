// Renders the application icon for the icon theme: the 16 x 16 picture as
// drawn, and larger renderings that keep its pixels sharp.
//   konsola-render-icon ICON.xpm OUTDIR SIZE...
// writes OUTDIR/SIZExSIZE/apps/org.example.konsola.png for each SIZE.
#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ICON.xpm OUTDIR SIZE...\n", argv[0]);
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0 || size % icon.width() != 0) {
            std::fprintf(stderr, "%s: %s is not a multiple of the icon's size\n", argv[0], argv[i]);
            return 2;
        }
        const QString dir =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        QDir().mkpath(dir);
        const QImage scaled =
            icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (!scaled.save(dir + QStringLiteral("/org.example.konsola.png"))) {
            std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
