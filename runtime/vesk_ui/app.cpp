/*
 * Constructs credential answers and wipes both strings through vesk_posix::wipe when an answer is
 * destroyed.
 */
#include "vesk_ui/app.h"

#include "posix/wipe.h"

namespace vesk_ui {

CredentialsAnswer::CredentialsAnswer(std::string u, std::string p)
    : username(std::move(u)), password(std::move(p)) {}

CredentialsAnswer::~CredentialsAnswer() {
    vesk_posix::wipe(username);
    vesk_posix::wipe(password);
}

} // namespace vesk_ui
