#pragma once

namespace QKeychain {
class Job;
}

// Runs a secret-store job to its end. The jobs are asynchronous; the callers (start-up before
// it opens the database, the device chooser before it goes on) need the answer at once.
void runKeychainJob(QKeychain::Job &job);
