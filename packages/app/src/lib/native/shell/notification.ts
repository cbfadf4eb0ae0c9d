// Desktop notifications through the notification plugin.
import { invoke } from './core';

export type Permission = 'granted' | 'denied' | 'default';

export interface NotificationOptions {
  title: string;
  body?: string;
}

export async function isPermissionGranted(): Promise<boolean> {
  return (await invoke('plugin:notification|is_permission_granted')) === true;
}

export async function requestPermission(): Promise<Permission> {
  const answer = await invoke('plugin:notification|request_permission');
  return answer === 'granted' || answer === 'denied' ? answer : 'default';
}

export async function sendNotification(options: NotificationOptions): Promise<void> {
  await invoke('plugin:notification|notify', { options });
}
