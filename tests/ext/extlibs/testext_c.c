/* A native extension library written in C: functions of several
 * signatures, the initialisation export that receives the runner-services
 * table, a callbacks export and a pre-graphics export. Its state is read by
 * the tests through test_state(). */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "test_state.h"

typedef struct HVRunnerInterface {
    void* slots[99];
} HVRunnerInterface;

/* Static storage starts at zero, so before the runner calls in all counters are 0 and the slots in
   services are null. */
static struct TestState state;
static HVRunnerInterface services;
/* One buffer serves join_text, describe and text16, so a returned string lasts only until the next
   of these calls. */
static char text[512];

struct TestState* test_state(void) { return &state; }
const HVRunnerInterface* test_services(void) { return &services; }

void HVExtensionInitialise(const HVRunnerInterface* table, size_t size)
{
    state.servicesSize = size;
    /* Only an exact size match is copied; otherwise tableCopied stays 0, while servicesSize still
       shows the size passed. */
    if (size == sizeof(services)) {
        memcpy(&services, table, size);
        state.tableCopied = 1;
    }
}

void MyRegisterCallbacksV2(void* postEvent, void* createMap, void* addReal, void* addString)
{
    state.callbacks[0] = postEvent;
    state.callbacks[1] = createMap;
    state.callbacks[2] = addReal;
    state.callbacks[3] = addString;
    ++state.registerCalls;
}

void PreGraphicsInitialisation(const char* argument)
{
    snprintf(state.preGraphics, sizeof(state.preGraphics), "%s", argument ? argument : "(null)");
}

double ext_init(void) { return ++state.initCalls; }
double ext_final(void) { return ++state.finalCalls; }

/* The weight makes argument order visible: (1, 2) gives 21, (2, 1) gives 12. */
double add2(double a, double b) { return a + 10.0 * b; }

const char* join_text(const char* a, const char* b)
{
    snprintf(text, sizeof(text), "%s+%s", a ? a : "(null)", b ? b : "(null)");
    return text;
}

const char* describe(double a, double b, const char* c)
{
    snprintf(text, sizeof(text), "%g,%g,%s", a, b, c ? c : "(null)");
    return text;
}

double text_length(const char* a) { return a ? (double)strlen(a) : -1.0; }

double mixed4(const char* a, double b, const char* c, double d)
{
    /* A null string counts as -1, unlike an empty one's 0. ("ab", 3, "xyz", 4) gives 2000 + 300 +
       30 + 4 = 2334. */
    return (a ? (double)strlen(a) : -1.0) * 1000.0 + b * 100.0 + (c ? (double)strlen(c) : -1.0) * 10.0 + d;
}

double sum5(double a, double b, double c, double d, double e) { return a + 2 * b + 3 * c + 4 * d + 5 * e; }

double sum16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9,
             double a10, double a11, double a12, double a13, double a14, double a15, double a16)
{
    return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9 + 10 * a10 + 11 * a11 +
           12 * a12 + 13 * a13 + 14 * a14 + 15 * a15 + 16 * a16;
}

const char* text16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
                   double a9, double a10, double a11, double a12, double a13, double a14, double a15, double a16)
{
    /* With arguments 1 to 16 the text is "1 135": the first alone, then the sum of the other
       fifteen. */
    snprintf(text, sizeof(text), "%g %g", a1, a16 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 +
                                              a14 + a15);
    return text;
}

const char* nothing(void) { return NULL; }

/* Raises a script error through the services table, then carries on. */
double raise_error(void)
{
    /* Needs an earlier HVExtensionInitialise that copied the table, as the slot is null until
       then. */
    void (*raise)(const char*, ...) = (void (*)(const char*, ...))services.slots[3];
    raise("boom %d", 7);
    /* Reached only when raise returns, so the counter tells whether control came back here. */
    ++state.afterRaise;
    return 42.0;
}

/* Builds a map through the variadic map service. */
double make_map(void)
{
    int (*create)(int, ...) = (int (*)(int, ...))services.slots[47];
    /* Each entry is a name, a number and a string. The cast matters: variadic arguments get no
       conversion to pointer type, and NULL may be a plain integer. */
    return create(2, "number", 2.5, (const char*)NULL, "text", 0.0, "hello");
}
