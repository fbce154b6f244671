/*
 * Gives the shared waiting times their storage and their starting values in milliseconds. Each is
 * an atomic built from a constant, so it has its value before any static constructor runs, and a
 * test may swap it while another thread reads it.
 */
#include "Timeouts.h"

std::atomic<int> Timeouts::stageWaitMs { 5000 };
std::atomic<int> Timeouts::layerRemovalMs { 500 };
std::atomic<int> Timeouts::layerRemovalLongMs { 1000 };
std::atomic<int> Timeouts::workerShutdownMs { 5000 };
std::atomic<int> Timeouts::settingsSaveDelayMs { 3000 };
std::atomic<int> Timeouts::scannerSilenceMarginMs { 30000 };
std::atomic<int> Timeouts::scannerKillWaitMs { 1000 };
std::atomic<int> Timeouts::messageThreadAnswerMs { 10000 };
std::atomic<int> Timeouts::messageThreadTakeOverMs { 250 };
std::atomic<int> Timeouts::soundLoadStopMs { 2000 };
std::atomic<int> Timeouts::sampleLoadStopMs { 2000 };
std::atomic<int> Timeouts::databaseRebuildStopMs { 2000 };
std::atomic<int> Timeouts::iconFlashMs { 500 };
std::atomic<int> Timeouts::knobValueTextMs { 3000 };
std::atomic<int> Timeouts::lampFlashMs { 100 };
std::atomic<int> Timeouts::displayRefreshMs { 20 };
std::atomic<int> Timeouts::samplerSoundSelectMs { 100 };
