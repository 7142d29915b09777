/*
 * Exercises a question and its answer as two halves of one pair: a coroutine waits on the question
 * half while a timer, a destructor or a queue settles the answer half. The value given to create()
 * is what the waiter gets when the answer half goes away unused. Waits run through runTask, which
 * turns the event loop so that timers fire and suspended coroutines can go on.
 */
#include "Support/OneShot.h"
#include "support/RunTask.h"

#include <QString>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::runTask;

namespace {

// Awaits the answer and notes the thread it was resumed on.
QCoro::Task<> awaitAnswer(OneShot<int> shot, std::optional<int> *got, QThread **resumedOn)
{
    *got = co_await shot;
    *resumedOn = QThread::currentThread();
}

} // namespace

TEST(OneShot, IsAnsweredExactlyOnce)
{
    auto [shot, answer] = OneShot<QString>::create(u"no"_s);
    auto wait = [](OneShot<QString> s) -> QCoro::Task<QString> { co_return co_await s; };
    // The wait below has already suspended when this fires, since the timer needs the event loop
    // that runTask turns. The answer is captured by reference, which holds because runTask does
    // not return before the timer has answered.
    QTimer::singleShot(5, [&answer] {
        EXPECT_TRUE(answer.resume(u"yes"_s));
        EXPECT_FALSE(answer.resume(u"again"_s));
    });
    EXPECT_EQ(runTask(wait(shot)), u"yes"_s);
    EXPECT_EQ(runTask(wait(shot)), u"yes"_s); // the answer stays
}

TEST(OneShot, DroppedAnswerSaysNo)
{
    auto wait = [](OneShot<bool> s) -> QCoro::Task<bool> { co_return co_await s; };
    std::optional<OneShot<bool>> shot;
    {
        auto [s, answer] = OneShot<bool>::create(false);
        shot = s;
        // Shared ownership lets the answer outlive this block inside the timer's lambda; reset()
        // there destroys it without a resume().
        auto pending = std::make_shared<OneShot<bool>::Answer>(std::move(answer));
        QTimer::singleShot(5, [pending]() mutable { pending.reset(); });
    }
    EXPECT_FALSE(runTask(wait(*shot)));
}

TEST(OneShot, QueuedAnswersGoToTheOldestQuestionFirst)
{
    OneShotQueue<int> queue;
    QList<OneShot<int>> shots;
    for (int i = 0; i < 3; ++i) {
        // The fallback -1 differs from 10 and 20, so a dropped answer can't pass for a given one.
        auto [shot, answer] = OneShot<int>::create(-1);
        shots.append(shot);
        queue.enqueue(std::move(answer));
    }
    EXPECT_EQ(queue.size(), 3);
    EXPECT_TRUE(queue.answerNext(10));
    EXPECT_TRUE(queue.answerNext(20));
    EXPECT_TRUE(shots[0].isAnswered());
    EXPECT_TRUE(shots[1].isAnswered());
    EXPECT_FALSE(shots[2].isAnswered());
    auto wait = [](OneShot<int> s) -> QCoro::Task<int> { co_return co_await s; };
    EXPECT_EQ(runTask(wait(shots[0])), 10);
    EXPECT_EQ(runTask(wait(shots[1])), 20);
    queue = OneShotQueue<int>(); // dropping the queue answers what is left with "no"
    EXPECT_EQ(runTask(wait(shots[2])), -1);
    EXPECT_FALSE(queue.answerNext(1));
}

TEST(OneShot, TheAwaitingSideResumesFromItsThreadsEventLoopNeverInsideTheAnswer)
{
    auto [shot, answer] = OneShot<int>::create(-1);
    std::optional<int> got;
    QThread *resumedOn = nullptr;
    // A QCoro task starts at once, so the question is already awaited when resume() is called.
    auto waiting = awaitAnswer(shot, &got, &resumedOn);
    EXPECT_TRUE(answer.resume(3));
    EXPECT_FALSE(got.has_value()) << "resumed inside resume()";
    runTask(std::move(waiting));
    EXPECT_EQ(got, 3);
    EXPECT_EQ(resumedOn, QThread::currentThread());
}
