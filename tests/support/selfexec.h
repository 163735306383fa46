#pragma once

#include <QStringList>

#include <functional>

class QProcess;

namespace taly::test {

// Test programs that start copies of themselves as real second processes: main() hands the
// arguments after "child" to the test's child function, and otherwise runs the test object.
#define TALY_TEST_MAIN_WITH_CHILD(TestObject, childMain)                                                     \
    int main(int argc, char** argv) {                                                                        \
        if (argc >= 2 && qstrcmp(argv[1], "child") == 0) {                                                   \
            QCoreApplication app(argc, argv);                                                                \
            return childMain(QCoreApplication::arguments().mid(2));                                          \
        }                                                                                                    \
        QCoreApplication app(argc, argv);                                                                    \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

// Starts this program as "child" with the arguments (not waited for). With asNobody, the child
// runs as the user nobody; that needs root, so callers check canRunAsNobody() first.
void startChild(QProcess& process, const QStringList& arguments, bool asNobody = false);
// Runs it to its end; the exit code, or -1 when it did not end normally within the time.
int runChild(const QStringList& arguments, bool asNobody = false, int timeoutMs = 60000);
bool canRunAsNobody();
// The user and group ids of nobody.
unsigned nobodyUid();
unsigned nobodyGid();

} // namespace taly::test
