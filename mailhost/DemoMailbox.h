#pragma once

namespace outlook {
class Application;
}

namespace mailhost {

// Puts a few mails of our own into the Inbox and Sent Items of a new profile.
void createDemoMailbox(outlook::Application *app);

} // namespace mailhost
