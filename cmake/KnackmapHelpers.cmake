# Shared build settings for every Knackmap target.

function(knackmap_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor)
  if(KNACKMAP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS_FOR_CORO QT_NO_CAST_FROM_BYTEARRAY
                                               QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
  # Every target reads the Qt headers from one of two precompiled sets, chosen by the folder (KNACKMAP_PCH).
  if(NOT target MATCHES "^knackmap_pch_")
    if(KNACKMAP_PCH STREQUAL "gui")
      target_precompile_headers(${target} REUSE_FROM knackmap_pch_gui)
    else()
      target_precompile_headers(${target} REUSE_FROM knackmap_pch_core)
    endif()
  endif()
endfunction()

# The Qt, QCoro and standard headers most sources include, parsed once per build instead of once per source:
# `core` for the libraries without widgets, `gui` (a superset) for the rest. Only headers from outside the
# project, so that editing a project header rebuilds no more than before. The sets are compiled in small
# targets of their own with the flags and definitions that every target has (knackmap_target_defaults, QtCore's);
# GCC refuses a precompiled header made with a definition that the source lacks, or made without one that the
# headers look at (-Winvalid-pch, an error with KNACKMAP_WERROR). So the other modules lend only their include
# folders: their QT_*_LIB definitions differ between targets.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
set(KNACKMAP_PCH_CORE_HEADERS
  <algorithm> <atomic> <chrono> <cmath> <functional> <limits> <memory> <optional> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QLocale> <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer>
  <QUrl> <QVariant> <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest> <QCoroTask>)
set(KNACKMAP_PCH_GUI_HEADERS
  <QApplication> <QColor> <QComboBox> <QDialog> <QFrame> <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QMenu>
  <QMessageBox> <QPainter> <QPainterPath> <QPushButton> <QScreen> <QToolButton> <QVBoxLayout> <QWidget>)

function(knackmap_add_precompiled_headers flavour)
  set(target knackmap_pch_${flavour})
  set(source "${PROJECT_BINARY_DIR}/generated/${target}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Only carries the precompiled headers.\n")
  add_library(${target} OBJECT "${source}")
  knackmap_target_defaults(${target})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${target} PRIVATE Qt6::Core QCoro6::Core)
  set(modules Qt6::Network)
  target_precompile_headers(${target} PRIVATE ${KNACKMAP_PCH_CORE_HEADERS})
  if(flavour STREQUAL "gui")
    list(APPEND modules Qt6::Gui Qt6::Widgets)
    target_precompile_headers(${target} PRIVATE ${KNACKMAP_PCH_GUI_HEADERS})
  endif()
  foreach(module IN LISTS modules)
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

# lld links the many test executables several times faster than the default linker. The build ID stays a
# SHA-1 as with the default linker: crash reports name every loaded image by it.
option(KNACKMAP_USE_LLD "Link with lld when it is installed" ON)
if(KNACKMAP_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" KNACKMAP_HAVE_LLD)
  if(KNACKMAP_HAVE_LLD)
    add_link_options(-fuse-ld=lld LINKER:--build-id=sha1)
  endif()
endif()

if(KNACKMAP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # With the sanitizers' checks inlined, GCC 12 sees uninitialised reads that are not there (empty
  # std::optional compared in QCOMPARE); the optimised build without them keeps this warning.
  add_compile_options(-Wno-maybe-uninitialized)
endif()

# knackmap_add_library(NAME SOURCES ... LIBRARIES ...)
function(knackmap_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  knackmap_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES})
endfunction()

# How long CTest lets a test program run, and QtTest one test function (its watchdog), before ending it:
# only nets for a program that hangs. A passing run never comes near them, also under the sanitizers with
# every core busy, where the slowest programs take twenty times as long as on a quiet machine (tst_profilelist:
# 7 s quiet, 150 s with eight busy loops per core). Waits inside a test use the shorter net of
# tests/support/EventNet.h, so that a stuck wait fails with its own message first.
set(KNACKMAP_TEST_TIMEOUT 1800)
set(KNACKMAP_TEST_FUNCTION_TIMEOUT_MS 900000)

# knackmap_add_qtest(NAME SOURCES ... LIBRARIES ... [CORE] [WEBENGINE] [LABELS ...] [TIMEOUT s] [SHARDS n])
# CORE tests need no display (label "core", the others "ui"). WEBENGINE: the test loads Qt WebEngine.
# SHARDS: the program's test functions are split between n CTest tests, NAME_shard1ofn and on, that run at
# once, so that one long program does not alone decide how long the run takes; each runs the program with
# "-shard K/n", and the program's main is KNACKMAP_QTEST_SHARDED_MAIN (tests/support/TestShards.h).
function(knackmap_add_qtest name)
  cmake_parse_arguments(ARG "CORE;WEBENGINE" "TIMEOUT;SHARDS" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  knackmap_target_defaults(${name})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
  # The header-only helpers in tests/support (support/EventNet.h) reach every test.
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  set(tests)
  if(ARG_SHARDS GREATER 1)
    foreach(shard RANGE 1 ${ARG_SHARDS})
      add_test(NAME ${name}_shard${shard}of${ARG_SHARDS} COMMAND ${name} -shard ${shard}/${ARG_SHARDS})
      list(APPEND tests ${name}_shard${shard}of${ARG_SHARDS})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    list(APPEND tests ${name})
  endif()
  set(labels ${ARG_LABELS})
  if(ARG_CORE)
    list(APPEND labels core)
    add_dependencies(knackmap_core_tests ${name})
  else()
    list(APPEND labels ui)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${KNACKMAP_TEST_TIMEOUT})
  endif()
  foreach(test IN LISTS tests)
    # Settings and caches in folders of each CTest test's own: shards run at the same time.
    set_tests_properties(${test} PROPERTIES
      LABELS "${labels}"
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${KNACKMAP_TEST_FUNCTION_TIMEOUT_MS};QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg-config-${test};XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg-data-${test};XDG_CACHE_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg-cache-${test}")
    if(ARG_WEBENGINE AND KNACKMAP_SANITIZE)
      # What Qt WebEngine's own library does wrong is left to it. Its leaks are suppressed by its name
      # (tests/lsan.supp), found on any frame once call stacks are unwound whole. It also deletes one of its
      # objects by a smaller type than it made it with at shutdown, a report AddressSanitizer has no way to
      # leave out by library: that check alone is off in these tests.
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
        "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0:new_delete_type_mismatch=0")
    endif()
  endforeach()
endfunction()

# knackmap_add_benchmark(NAME SOURCES ... LIBRARIES ...): Google Benchmark executables, never run by CTest.
function(knackmap_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  knackmap_target_defaults(${name})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBRARIES})
endfunction()
