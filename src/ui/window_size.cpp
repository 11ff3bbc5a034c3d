#include "ui/window_size.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "files/chunks.h"
#include "files/qt/config_location.h"
#include "files/window_size.h"
#include "model/banks.h"
#include "model/ports.h"

namespace qsr {

namespace {
int g_inEffect = kFollowScreenSize;
bool g_startKept = false;
QProcessEnvironment g_start;

QString SizeCaption(int percent) {
    if (percent == kFollowScreenSize) return QStringLiteral("Follow the &Screen");
    // An accelerator on the first digit that tells the sizes apart.
    switch (percent) {
    case 100: return QStringLiteral("&100 %");
    case 125: return QStringLiteral("12&5 %");
    case 150: return QStringLiteral("1&50 %");
    case 200: return QStringLiteral("&200 %");
    default: return QStringLiteral("%1 %").arg(percent);
    }
}
}  // namespace

QString ConfigFilePathBeforeApp() {
    // The running program, as the application object would find it.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return ConfigFilePathForProgram(exe.exists() ? QFileInfo(exe.canonicalFilePath()).absolutePath() : QString());
}

void ApplyWindowSizeBeforeApp(int percent) {
    g_start = QProcessEnvironment::systemEnvironment();
    g_startKept = true;
    g_inEffect = IsOfferedWindowSize(percent) ? percent : kFollowScreenSize;
    const std::string factor = WindowScaleFactorText(g_inEffect);
    if (factor.empty()) return;
    // The chosen size in screen pixels: the platform's own scale is off, so
    // that it does not multiply ours, and fonts keep the design's 96 dpi
    // (without the platform's scale a desktop's font dpi would enlarge the
    // texts alone and cut them in the fixed layout).
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qputenv("QT_FONT_DPI", "96");
    if (g_inEffect == 100)
        qunsetenv("QT_SCALE_FACTOR");  // the design size: no scaling at all
    else
        qputenv("QT_SCALE_FACTOR", QByteArray::fromStdString(factor));
}

int WindowSizeInEffect() { return g_inEffect; }

QProcessEnvironment StartEnvironment() {
    return g_startKept ? g_start : QProcessEnvironment::systemEnvironment();
}

bool RestartEditor(QWidget* mainWindow) {
    QProcess next;
    next.setProgram(QCoreApplication::applicationFilePath());
    next.setArguments(QCoreApplication::arguments().mid(1));
    next.setProcessEnvironment(StartEnvironment());
    next.setWorkingDirectory(QDir::currentPath());
    if (!next.startDetached()) return false;  // this one goes on
    if (mainWindow) mainWindow->close();
    QCoreApplication::quit();
    return true;
}

WindowSizeMenu::WindowSizeMenu(const WindowSizeParts& parts, QObject* parent)
    : QObject(parent), parts_(parts) {
    setObjectName("WindowSizeMenu");
    inEffect = WindowSizeInEffect();
    configured_ = parts_.configPath.empty() ? inEffect : ReadWindowSizeFile(parts_.configPath);
    restart = [this] { return RestartEditor(parts_.window); };

    if (parts_.options) {
        parts_.options->addSeparator();
        Menu = parts_.options->addMenu(QStringLiteral("Window &Size"));
        Menu->setObjectName("miWindowSize");
        group_ = new QActionGroup(this);
        group_->setExclusive(true);
        std::size_t i = 0;
        for (int percent : {kFollowScreenSize, kWindowSizes[0], kWindowSizes[1], kWindowSizes[2], kWindowSizes[3]}) {
            QAction* a = Menu->addAction(SizeCaption(percent));
            a->setObjectName(percent == kFollowScreenSize ? QStringLiteral("miSizeScreen")
                                                          : QStringLiteral("miSize%1").arg(percent));
            a->setCheckable(true);
            a->setData(percent);
            group_->addAction(a);
            connect(a, &QAction::triggered, this, [this, percent] { Choose(percent); });
            Items[i++] = a;
            if (percent == kFollowScreenSize) Menu->addSeparator();
        }
        if (QAction* a = Item(configured_)) a->setChecked(true);
    }
    if (parts_.window) parts_.window->installEventFilter(this);
    RememberStartState();
}

QAction* WindowSizeMenu::Item(int percent) const {
    for (QAction* a : Items)
        if (a && a->data().toInt() == percent) return a;
    return nullptr;
}

std::vector<uint8_t> WindowSizeMenu::StateImage() const {
    std::vector<uint8_t> image;
    if (!parts_.banks) return image;
    // The current settings (values and input names, not whether they were
    // edited: an edit taken back loses nothing), then both preset banks as
    // their files hold them.
    Snapshot current;
    parts_.banks->CaptureCurrent(current);
    const auto* bytes = reinterpret_cast<const uint8_t*>(current.data());
    image.assign(bytes, bytes + current.size() * sizeof(uint16_t));
    const int jobs[2][2] = {{kKindPresetBank, 1}, {kKindPresetBank, 0}};
    for (const auto& job : jobs) {
        TransferRecord record;
        record.kind = job[0];
        record.target = job[1];
        BuildChunk(record, *parts_.banks);
        image.insert(image.end(), record.buffer.begin(), record.buffer.begin() + record.length);
    }
    return image;
}

void WindowSizeMenu::RememberStartState() { startState_ = StateImage(); }

bool WindowSizeMenu::NothingToLose() const {
    if (parts_.otherState && parts_.otherState()) return false;
    return StateImage() == startState_;
}

void WindowSizeMenu::Choose(int percent) {
    if (!IsOfferedWindowSize(percent)) return;
    configured_ = percent;
    if (QAction* a = Item(percent)) a->setChecked(true);
    if (!parts_.configPath.empty()) SaveWindowSizeFile(parts_.configPath, percent);

    // The size the window has already: nothing to restart for ("follow the
    // screen" is known only while it is in effect).
    const int screenPercent = parts_.window ? qRound(parts_.window->devicePixelRatioF() * 100) : 100;
    const int now = inEffect == kFollowScreenSize ? screenPercent : inEffect;
    if (percent == inEffect || (percent != kFollowScreenSize && percent == now)) return;

    Prompter* ask = parts_.prompter;
    if (NothingToLose()) {
        if (ask && ask->ask(Severity::Question, std::string(),
                            "The editor starts again to show the new window size.\n\nRestart now?",
                            {Button::Yes, Button::No}) != Button::Yes)
            return;
        if (restart && restart()) return;
    }
    if (ask)
        ask->ask(Severity::Information, std::string(),
                 "The new window size applies when the editor is started again.", {Button::Ok});
}

int WindowSizeMenu::LargestFittingSize() const {
    QWidget* w = parts_.window;
    QScreen* screen = w ? w->screen() : nullptr;
    if (!screen) return kWindowSizes.front();
    // The window's logical size is its design size; the screen in its pixels.
    const qreal dpr = screen->devicePixelRatio();
    const QSize avail = screen->availableGeometry().size() * dpr;
    const QSize design = w->frameGeometry().size();
    return LargestFittingWindowSize(design.width(), design.height(), avail.width(), avail.height());
}

void WindowSizeMenu::MaximiseClicked() { Choose(LargestFittingSize()); }

bool WindowSizeMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parts_.window && event->type() == QEvent::WindowStateChange &&
        (parts_.window->windowState() & Qt::WindowMaximized) && !maximising_) {
        // The window keeps its laid-out size: it goes back to normal and the
        // maximise button chooses the largest size that fits instead.
        maximising_ = true;
        QTimer::singleShot(0, this, [this] {
            maximising_ = false;
            // The platform's late echo of a state already put back is no
            // second click.
            if (!parts_.window || !(parts_.window->windowState() & Qt::WindowMaximized)) return;
            parts_.window->setWindowState(parts_.window->windowState() & ~Qt::WindowMaximized);
            MaximiseClicked();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qsr

namespace qsr {

int WindowSizeForStart(int argc, char** argv, const std::string& configPath) {
    bool screenshot = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--screenshot-scale") && i + 1 < argc)
            return std::atoi(argv[i + 1]);
        if (arg.startsWith(QLatin1String("--screenshot-scale=")))
            return arg.mid(19).toInt();
        if (arg == QLatin1String("--screenshot") || arg.startsWith(QLatin1String("--screenshot="))) screenshot = true;
    }
    if (screenshot) return 100;
    return ReadWindowSizeFile(configPath);
}

}  // namespace qsr
