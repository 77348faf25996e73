// SPDX-License-Identifier: AGPL-3.0-or-later
// One binary for the suites of the wizard's place on the desktop: files
// from the command line and from a later start, drops, and the remembered
// places. The first argument names the suite, the rest go to Qt Test.
//   tst_app_desktop open_files|file_drop|user_places [Qt Test options]

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>

int RunOpenFilesTests(int argc, char** argv);
int RunFileDropTests(int argc, char** argv);
int RunUserPlacesTests(int argc, char** argv);

int main(int argc, char** argv)
{
    // Anything that writes settings (Qt's own file dialog keeps a history)
    // writes into a folder of this run, never into the user's.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s open_files|file_drop|user_places [Qt Test options]\n", argv[0]);
        return 2;
    }
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const int count = static_cast<int>(args.size()) - 1;
    const char* suite = argv[1];
    if (std::strcmp(suite, "open_files") == 0) return RunOpenFilesTests(count, args.data());
    if (std::strcmp(suite, "file_drop") == 0) return RunFileDropTests(count, args.data());
    if (std::strcmp(suite, "user_places") == 0) return RunUserPlacesTests(count, args.data());
    std::fprintf(stderr, "unknown suite: %s\n", suite);
    return 2;
}
