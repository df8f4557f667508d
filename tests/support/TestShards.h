#pragma once

#include <cstdio>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QTest>

// One QtTest program run as several CTest tests that split its test functions between them, so that a
// long program does not alone decide how long a parallel test run takes (knackmap_add_qtest's SHARDS).
// Each of them runs the program with "-shard K/N": the K-th of N shards runs every N-th test function,
// from the K-th on, in the order they are declared. initTestCase and cleanupTestCase run in every shard.
namespace testsupport {

// What QtTest runs when it is given no function by name: the private slots without parameters or result,
// but for initTestCase, cleanupTestCase, init, cleanup and the _data functions, in declaration order.
inline QList<QByteArray> testFunctions(const QMetaObject &object)
{
    QList<QByteArray> names;
    for (int i = 0; i < object.methodCount(); ++i) {
        const QMetaMethod method = object.method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || method.returnType() != QMetaType::Void)
            continue;
        const QByteArray name = method.name();
        if (name.endsWith("_data") || name == "initTestCase" || name == "cleanupTestCase" || name == "init" ||
            name == "cleanup")
            continue;
        names.append(name);
    }
    return names;
}

// The functions of shard `index` (from 1) of `count`.
inline QList<QByteArray> shardFunctions(const QList<QByteArray> &functions, int index, int count)
{
    QList<QByteArray> shard;
    if (index < 1 || index > count)
        return shard;
    for (qsizetype i = index - 1; i < functions.size(); i += count)
        shard.append(functions.at(i));
    return shard;
}

// The command line with "-shard K/N" replaced by the names of that shard's functions. Without that
// option the command line stays as it is, and the program runs every function as usual.
class ShardedArguments
{
public:
    ShardedArguments(int argc, char **argv, const QMetaObject &object)
    {
        for (int i = 0; i < argc; ++i) {
            const QByteArray argument(argv[i]);
            if (argument != "-shard") {
                m_arguments.push_back(argument);
                continue;
            }
            int index = 0;
            int count = 0;
            char end = 0;
            if (i + 1 >= argc || std::sscanf(argv[i + 1], "%d/%d%c", &index, &count, &end) != 2 ||
                count < 1 || index < 1 || index > count) {
                m_error = "-shard needs K/N with 1 <= K <= N";
                return;
            }
            ++i;
            const QList<QByteArray> functions = testFunctions(object);
            const QList<QByteArray> shard = shardFunctions(functions, index, count);
            // Named no function, QtTest would run them all.
            if (shard.isEmpty()) {
                m_error = QByteArray("shard ") + argv[i] + " has no test function: the program has only " +
                          QByteArray::number(functions.size());
                return;
            }
            m_arguments.insert(m_arguments.end(), shard.cbegin(), shard.cend());
        }
        for (QByteArray &argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
    }

    ShardedArguments(const ShardedArguments &) = delete;
    ShardedArguments &operator=(const ShardedArguments &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QByteArray error() const { return m_error; }
    int argc() const { return int(m_argv.size()) - 1; }
    char **argv() { return m_argv.data(); }

private:
    std::vector<QByteArray> m_arguments;
    std::vector<char *> m_argv;
    QByteArray m_error;
};

} // namespace testsupport

// QTEST_MAIN and QTEST_GUILESS_MAIN that also take "-shard K/N". A program registered with SHARDS must use
// one of these: QtTest itself refuses the option, so a plain main fails instead of running every function
// in every shard.
#define KNACKMAP_SHARDED_ARGUMENTS(TestObject)                                                               \
    testsupport::ShardedArguments shardedArguments(argc, argv, TestObject::staticMetaObject);                \
    if (!shardedArguments.isValid()) {                                                                       \
        std::fprintf(stderr, "%s\n", shardedArguments.error().constData());                                  \
        return 2;                                                                                            \
    }                                                                                                        \
    argc = shardedArguments.argc();                                                                          \
    argv = shardedArguments.argv();

#define KNACKMAP_QTEST_SHARDED_MAIN(TestObject)                                                              \
    QTEST_MAIN_WRAPPER(TestObject, KNACKMAP_SHARDED_ARGUMENTS(TestObject) QTEST_MAIN_SETUP())
#define KNACKMAP_QTEST_SHARDED_GUILESS_MAIN(TestObject)                                                      \
    QTEST_MAIN_WRAPPER(TestObject, KNACKMAP_SHARDED_ARGUMENTS(TestObject) QTEST_QAPP_SETUP(QCoreApplication))
