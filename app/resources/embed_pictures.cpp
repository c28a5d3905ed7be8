// Build tool: turns the windows' PNG pictures into pixel arrays compiled into the program, so
// that the start shows them without an image reader (which first looks through every image
// format plugin installed) and without decoding a PNG.
// Usage: kpw58-embed-pictures OUTPUT.cpp PICTURE.png...
// Each picture becomes premultiplied ARGB32 in this machine's byte order, the format the
// raster paint engine draws from directly; the program is built and run on the same kind of
// machine.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp PICTURE.png...\n", argv[0]);
        return 2;
    }
    QString body;
    QTextStream out(&body);
    out << "// Made by kpw58-embed-pictures from the PNG files beside pictures.cpp; do not edit.\n"
           "#include \"picture_pixels.h\"\n\nnamespace kpw::pixels {\nnamespace {\n";
    QStringList entries;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            std::fprintf(stderr, "kpw58-embed-pictures: cannot read %s\n", argv[i]);
            return 1;
        }
        const QString name = QStringLiteral("p%1").arg(i - 2);
        out << "alignas(4) const unsigned char " << name << "[] = {";
        const qsizetype rowBytes = qsizetype(image.width()) * 4;
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            out << "\n";
            for (qsizetype b = 0; b < rowBytes; ++b)
                out << int(row[b]) << ',';
        }
        out << "};\n";
        entries << QStringLiteral("    {\"%1\", %2, %3, %4},\n")
                       .arg(QFileInfo(path).fileName(), QString::number(image.width()),
                            QString::number(image.height()), name);
    }
    out << "} // namespace\n\nconst Picture All[] = {\n"
        << entries.join(QString()) << "};\n"
        << "const std::span<const Picture> all{All};\n\n} // namespace kpw::pixels\n";
    out.flush();
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(body.toUtf8()) != body.toUtf8().size()) {
        std::fprintf(stderr, "kpw58-embed-pictures: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
