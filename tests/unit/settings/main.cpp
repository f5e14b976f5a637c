/*
 * Runs the three test classes in turn under one QCoreApplication and ORs their results, so zero
 * means that every class passed.
 */
#include "settings_tests.h"

#include <QCoreApplication>
#include <QtTest>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TestConfigModel t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestJsonContract t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestSettingsStore t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}
