#pragma once
// Fakes of the platform interfaces for tests of the layers above the platform.
