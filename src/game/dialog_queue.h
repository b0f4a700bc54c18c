// The asynchronous dialogs scripts open. They are queued and shown one at a
// time, oldest first: each request is an asynchronous request record whose
// answer reaches the game as a "Dialog" event (subtype 63) with a map:
//   input and question: "id", "result" (the text; "1" for Yes, "" for No or
//     Cancel), "value" (atof of the text), "status" (1 OK or Yes, 0 otherwise);
//   login: "id", "username", "password", "status" (0 for Cancel or an empty
//     user name, else the user name's byte length + 1);
//   message: "id", "status" (1).
// The next queued dialog is shown only once the previous one's map is built;
// the game keeps running while one is on screen.
// Main thread only; completion writes under the asynchronous request lock.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t ASYNC_EVENT_DIALOG = 63;

// Queue a dialog; each returns the request id.
int32_t QueueInputDialog(const char* title, const char* prompt, const char* defaultText);
int32_t QueueQuestionDialog(const char* title, const char* prompt);
int32_t QueueMessageDialog(const char* title, const char* text);
int32_t QueueCaptionInputDialog(const char* prompt, const char* defaultText);
int32_t QueueCaptionQuestionDialog(const char* prompt);
int32_t QueueCaptionMessageDialog(const char* text);
int32_t QueueLoginDialog(const char* defaultUser, const char* defaultPassword);

// Shows the oldest queued request; nothing when the queue is empty. The
// back-end keeps it on screen while the game runs where it can, else asks it
// at once in its modal form.
void ShowNextDialogRequest();
// Finish the request whose dialog is shown; nothing when it is no longer pending.
void CompleteDialogRequest(int32_t status, const std::string& text);
// `text` is the user name, "#", the password; `userLength` the user name's bytes.
void CompleteLoginRequest(int32_t userLength, const std::string& text);
